"""What the converter and the reference pass share about the graphs' operators: which ones
there are, the errors, the padding rule, and the constants behind DEQUANTIZE.

Padding follows TensorFlow: "same" pads so that the output has ceil(input / stride) samples,
putting the odd sample of padding at the end; "valid" pads nothing.
"""

import struct

import numpy as np

from tflite_reader import (ADD, AVERAGE_POOL_2D, CONV_2D, CUSTOM, DEPTHWISE_CONV_2D, DEQUANTIZE,
                           FLOAT16, FLOAT32, HARD_SWISH, INT32, LOGISTIC, MEAN, MUL, PADDING_SAME,
                           PADDING_VALID, RELU, RESIZE_BILINEAR, TRANSPOSE_CONV_BIAS)

SUPPORTED_BUILTINS = {ADD, AVERAGE_POOL_2D, CONV_2D, DEPTHWISE_CONV_2D, DEQUANTIZE, HARD_SWISH,
                      LOGISTIC, MEAN, MUL, RELU, RESIZE_BILINEAR}
SUPPORTED_CUSTOM = {TRANSPOSE_CONV_BIAS}

# The custom operator's options are a plain record: padding (1 same, 2 valid), stride_w, stride_h.
_CUSTOM_PADDING = {1: PADDING_SAME, 2: PADDING_VALID}


class UnsupportedOperator(ValueError):
    """The graph holds an operator (or a form of one) the converter does not know; the message
    names it."""


def check_supported(op):
    known = op.custom in SUPPORTED_CUSTOM if op.builtin == CUSTOM else op.builtin in SUPPORTED_BUILTINS
    if not known:
        raise UnsupportedOperator(f"unsupported operator {op.name}")


def same_padding(size, kernel, stride, dilation, out):
    """(before, after) so that a window of `kernel` taps `dilation` apart, moved by `stride`,
    gives `out` samples of `size`."""
    span = (kernel - 1) * dilation + 1
    total = max((out - 1) * stride + span - size, 0)
    return total // 2, total - total // 2


def padding_of(mode, size, kernel, stride, dilation, out):
    if mode == PADDING_SAME:
        return same_padding(size, kernel, stride, dilation, out)
    if mode == PADDING_VALID:
        return 0, 0
    raise UnsupportedOperator(f"padding mode {mode}")


def transpose_conv_options(op):
    """(padding mode, stride_w, stride_h) of the custom transposed convolution."""
    if len(op.custom_options) < 12:
        raise UnsupportedOperator(f"{op.name} without its 12-byte options record")
    padding, stride_w, stride_h = struct.unpack_from("<iii", op.custom_options, 0)
    if padding not in _CUSTOM_PADDING or stride_w < 1 or stride_h < 1:
        raise UnsupportedOperator(f"{op.name} with padding {padding} and strides {stride_w}x{stride_h}")
    return _CUSTOM_PADDING[padding], stride_w, stride_h


def transpose_padding(mode, size, kernel, stride, out):
    """(before, after) cropped from a transposed convolution's full result of
    (size - 1) * stride + kernel samples so that `out` remain."""
    full = (size - 1) * stride + kernel
    if mode == PADDING_VALID:
        return 0, full - out
    total = max(full - out, 0)
    return total // 2, total - total // 2


def constants(model):
    """Every tensor whose value is fixed: its data in the file, or a DEQUANTIZE of such data
    (the graphs keep their weights in half precision). Values are float32 or int32 arrays."""
    values = {}
    for index, tensor in enumerate(model.tensors):
        data = model.constant(index)
        if data is None:
            continue
        dtype = {FLOAT32: "<f4", FLOAT16: "<f2", INT32: "<i4"}.get(tensor.type)
        if dtype is None:
            continue
        count = int(np.prod(tensor.shape)) if tensor.shape else 1
        array = np.frombuffer(data, dtype=dtype)
        if array.size != count:
            raise UnsupportedOperator(f"tensor {tensor.name} holds {array.size} values for shape {tensor.shape}")
        values[index] = array.reshape(tensor.shape)
    for op in model.operators:
        if op.builtin == DEQUANTIZE:
            source = values.get(op.inputs[0])
            if source is None or source.dtype != np.float16:
                raise UnsupportedOperator("DEQUANTIZE of anything but a half-precision constant")
            values[op.outputs[0]] = source.astype(np.float32)
    return values


def activation(name_code):
    """The fused activation's name; only NONE, RELU and RELU6 are taken."""
    names = {0: "NONE", 1: "RELU", 3: "RELU6"}
    if name_code not in names:
        raise UnsupportedOperator(f"fused activation {name_code}")
    return names[name_code]
