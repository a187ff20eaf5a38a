"""Reads a .tflite model: a FlatBuffers file whose root table is the Model of the TFLite schema.

Only what a converter of small image graphs needs is read: the first subgraph's tensors,
operators, inputs and outputs, the operator codes, the constant buffers and the options of the
operators the converter knows. Every offset is checked against the file, so a truncated or
corrupt file raises FormatError instead of reading past its end.

FlatBuffers in brief: little-endian scalars; the file starts with a uoffset (u32) to the root
table; a table starts with an soffset (i32) that is subtracted from the table's position to
find its vtable; a vtable is u16 words: its own size in bytes, the table's size, then one offset
per field slot (0: the field is absent and takes its default). Vectors and strings are reached
through a uoffset from where it is stored and start with a u32 element count; a union field
takes two slots, its type (u8) and then the offset of its table.
"""

import struct
from dataclasses import dataclass, field

# Tensor element types (TensorType).
FLOAT32 = 0
FLOAT16 = 1
INT32 = 2
UINT8 = 3
INT64 = 4
INT8 = 9

# Builtin operator codes (BuiltinOperator) that the converter and the reference pass know.
ADD = 0
AVERAGE_POOL_2D = 1
CONV_2D = 3
DEPTHWISE_CONV_2D = 4
DEQUANTIZE = 6
LOGISTIC = 14
MUL = 18
RELU = 19
RESIZE_BILINEAR = 23
CUSTOM = 32
MEAN = 40
HARD_SWISH = 117

BUILTIN_NAMES = {
    ADD: "ADD",
    AVERAGE_POOL_2D: "AVERAGE_POOL_2D",
    CONV_2D: "CONV_2D",
    DEPTHWISE_CONV_2D: "DEPTHWISE_CONV_2D",
    DEQUANTIZE: "DEQUANTIZE",
    LOGISTIC: "LOGISTIC",
    MUL: "MUL",
    RELU: "RELU",
    RESIZE_BILINEAR: "RESIZE_BILINEAR",
    CUSTOM: "CUSTOM",
    MEAN: "MEAN",
    HARD_SWISH: "HARD_SWISH",
}

# The custom transposed convolution with a bias that the segmentation graphs end with.
TRANSPOSE_CONV_BIAS = "Convolution2DTransposeBias"

# Padding and fused activations as the options store them.
PADDING_SAME = 0
PADDING_VALID = 1
ACTIVATION_NAMES = {0: "NONE", 1: "RELU", 2: "RELU_N1_TO_1", 3: "RELU6", 4: "TANH", 5: "SIGN_BIT"}

# The options table each operator carries: the union member's number (BuiltinOptions) and its
# fields as (name, slot, struct format, default).
_OPTIONS = {
    CONV_2D: (1, [("padding", 0, "b", 0), ("stride_w", 1, "i", 0), ("stride_h", 2, "i", 0),
                  ("activation", 3, "b", 0), ("dilation_w", 4, "i", 1), ("dilation_h", 5, "i", 1)]),
    DEPTHWISE_CONV_2D: (2, [("padding", 0, "b", 0), ("stride_w", 1, "i", 0), ("stride_h", 2, "i", 0),
                            ("depth_multiplier", 3, "i", 0), ("activation", 4, "b", 0),
                            ("dilation_w", 5, "i", 1), ("dilation_h", 6, "i", 1)]),
    AVERAGE_POOL_2D: (5, [("padding", 0, "b", 0), ("stride_w", 1, "i", 0), ("stride_h", 2, "i", 0),
                          ("filter_w", 3, "i", 0), ("filter_h", 4, "i", 0), ("activation", 5, "b", 0)]),
    ADD: (11, [("activation", 0, "b", 0)]),
    RESIZE_BILINEAR: (15, [("align_corners", 2, "?", False), ("half_pixel_centers", 3, "?", False)]),
    MUL: (21, [("activation", 0, "b", 0)]),
    MEAN: (27, [("keep_dims", 0, "?", False)]),
}


class FormatError(ValueError):
    """The file is not a TFLite model this reader can follow (truncated, corrupt, or another format)."""


class _Buffer:
    def __init__(self, data):
        self.data = bytes(data)

    def read(self, fmt, pos):
        size = struct.calcsize("<" + fmt)
        if pos < 0 or pos + size > len(self.data):
            raise FormatError(f"a field at byte {pos} lies outside the file ({len(self.data)} bytes)")
        return struct.unpack_from("<" + fmt, self.data, pos)[0]

    def follow(self, pos):
        """The position a uoffset stored at `pos` points to."""
        return pos + self.read("I", pos)

    def vector(self, pos):
        """(start, count) of the vector a uoffset at `pos` points to, checked to fit the file."""
        start = self.follow(pos)
        count = self.read("I", start)
        return start + 4, count

    def table(self, pos):
        return _Table(self, pos)


class _Table:
    def __init__(self, buffer, pos):
        self.buffer = buffer
        self.pos = pos
        self.vtable = pos - buffer.read("i", pos)
        self.vtable_size = buffer.read("H", self.vtable)
        if self.vtable_size < 4 or self.vtable_size % 2:
            raise FormatError(f"the table at byte {pos} has a vtable of {self.vtable_size} bytes")
        buffer.read(f"{self.vtable_size}s", self.vtable)

    def _field(self, slot):
        offset = 4 + 2 * slot
        if offset + 2 > self.vtable_size:
            return None
        where = self.buffer.read("H", self.vtable + offset)
        return self.pos + where if where else None

    def scalar(self, slot, fmt, default):
        pos = self._field(slot)
        return default if pos is None else self.buffer.read(fmt, pos)

    def child(self, slot):
        pos = self._field(slot)
        return None if pos is None else self.buffer.table(self.buffer.follow(pos))

    def scalars(self, slot, fmt):
        pos = self._field(slot)
        if pos is None:
            return []
        start, count = self.buffer.vector(pos)
        size = struct.calcsize("<" + fmt)
        self.buffer.read(f"{count * size}s", start)
        return list(struct.unpack_from(f"<{count}{fmt}", self.buffer.data, start))

    def children(self, slot):
        pos = self._field(slot)
        if pos is None:
            return []
        start, count = self.buffer.vector(pos)
        self.buffer.read(f"{count * 4}s", start)
        return [self.buffer.table(self.buffer.follow(start + 4 * k)) for k in range(count)]

    def blob(self, slot):
        pos = self._field(slot)
        if pos is None:
            return b""
        start, count = self.buffer.vector(pos)
        return self.buffer.read(f"{count}s", start)

    def string(self, slot):
        raw = self.blob(slot)
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError as e:
            raise FormatError(f"a name is not UTF-8 text: {e}") from None


@dataclass
class Tensor:
    name: str
    shape: list
    type: int
    buffer: int  # index into Model.buffers; 0 is the empty buffer


@dataclass
class Operator:
    builtin: int
    custom: str  # the custom operator's name, "" for a builtin
    inputs: list
    outputs: list
    options: dict = field(default_factory=dict)
    custom_options: bytes = b""

    @property
    def name(self):
        if self.builtin == CUSTOM:
            return self.custom
        return BUILTIN_NAMES.get(self.builtin, f"builtin operator {self.builtin}")


@dataclass
class Model:
    tensors: list
    operators: list
    inputs: list
    outputs: list
    buffers: list  # bytes of each buffer

    def constant(self, index):
        """The raw bytes of a tensor's data, or None for a tensor computed by the graph."""
        tensor = self.tensors[index]
        data = self.buffers[tensor.buffer] if 0 < tensor.buffer < len(self.buffers) else b""
        return data or None


def _operator_code(table):
    # The first byte-wide code slot was kept when the enum outgrew a byte; the code is the
    # larger of it and the 32-bit slot added after it.
    small = table.scalar(0, "b", 0)
    wide = table.scalar(3, "i", 0)
    return max(small, wide), table.string(1)


def _options(table, builtin):
    known = _OPTIONS.get(builtin)
    if known is None:
        return {}
    member, fields = known
    kind = table.scalar(3, "B", 0)
    options_table = table.child(4)
    if kind not in (0, member) or (kind == 0) != (options_table is None):
        raise FormatError(f"{BUILTIN_NAMES[builtin]} carries options of kind {kind}, not {member}")
    return {
        name: (default if options_table is None else options_table.scalar(slot, fmt, default))
        for name, slot, fmt, default in fields
    }


def read_model(data):
    """The model's first subgraph. Raises FormatError for anything but a TFLite model."""
    buffer = _Buffer(data)
    if len(buffer.data) < 8 or buffer.data[4:8] != b"TFL3":
        raise FormatError("not a TFLite model (the file identifier TFL3 is missing)")
    root = buffer.table(buffer.follow(0))
    codes = [_operator_code(t) for t in root.children(1)]
    subgraphs = root.children(2)
    if not subgraphs:
        raise FormatError("the model has no subgraph")
    buffers = [t.blob(0) for t in root.children(4)]
    graph = subgraphs[0]
    tensors = [Tensor(t.string(3), t.scalars(0, "i"), t.scalar(1, "b", FLOAT32), t.scalar(2, "I", 0))
               for t in graph.children(0)]
    operators = []
    for t in graph.children(3):
        index = t.scalar(0, "I", 0)
        if index >= len(codes):
            raise FormatError(f"an operator names operator code {index} of {len(codes)}")
        builtin, custom = codes[index]
        op = Operator(builtin, custom if builtin == CUSTOM else "", t.scalars(1, "i"), t.scalars(2, "i"))
        op.options = _options(t, builtin)
        op.custom_options = t.blob(5)
        for tensor in op.inputs + op.outputs:
            if not -1 <= tensor < len(tensors):
                raise FormatError(f"{op.name} names tensor {tensor} of {len(tensors)}")
        operators.append(op)
    model = Model(tensors, operators, graph.scalars(1, "i"), graph.scalars(2, "i"), buffers)
    for tensor in model.inputs + model.outputs:
        if not 0 <= tensor < len(tensors):
            raise FormatError(f"the graph's inputs or outputs name tensor {tensor} of {len(tensors)}")
    return model
