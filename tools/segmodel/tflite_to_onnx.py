#!/usr/bin/env python3
"""Converts a TFLite image graph (the person-segmentation models) into an ONNX model that
OpenCV's DNN module reads.

    tflite_to_onnx.py MODEL.tflite OUT.onnx [--origin TEXT]

The graph's layout changes from NHWC to NCHW on the way: the ONNX model takes a [1, 3, H, W]
float image and gives [1, C, H, W]; weights are turned to match and half-precision weights
become float32. An operator the converter does not know is refused with its name (exit 1),
as is a file that is not a TFLite model; nothing is written then.
"""

import argparse
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tflite_ops import (UnsupportedOperator, activation, check_supported, constants, padding_of,  # noqa: E402
                        transpose_conv_options, transpose_padding)
from tflite_reader import (ADD, AVERAGE_POOL_2D, CONV_2D, CUSTOM, DEPTHWISE_CONV_2D, DEQUANTIZE,  # noqa: E402
                           HARD_SWISH, LOGISTIC, MEAN, MUL, RELU, RESIZE_BILINEAR, FormatError,
                           read_model)

OPSET = 14  # HardSwish
INPUT_NAME = "input"
OUTPUT_NAME = "mask"
NHWC_TO_NCHW_AXIS = {0: 0, 1: 2, 2: 3, 3: 1}


class _Graph:
    def __init__(self, model):
        self.model = model
        self.values = constants(model)
        self.nodes = []
        self.initializers = []
        self.names = {model.inputs[0]: INPUT_NAME, model.outputs[0]: OUTPUT_NAME}
        self.count = 0

    def name(self, tensor):
        return self.names.get(tensor, f"t{tensor}")

    def shape(self, tensor):
        return list(self.model.tensors[tensor].shape)

    def constant(self, array, hint):
        self.count += 1
        name = f"{hint}_{self.count}"
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def operand(self, tensor):
        """An input of an element-wise operator: a computed tensor as it is, a constant in the
        NCHW layout broadcasting as it did in NHWC."""
        value = self.values.get(tensor)
        if value is None:
            return self.name(tensor)
        value = value.astype(np.float32)
        if value.ndim == 1:
            value = value.reshape(1, -1, 1, 1)
        elif value.ndim == 4:
            value = value.transpose(0, 3, 1, 2)
        elif value.ndim != 0:
            raise UnsupportedOperator(f"a constant of rank {value.ndim} in an element-wise operator")
        return self.constant(value, "c")

    def node(self, kind, inputs, output, **attributes):
        self.count += 1
        self.nodes.append(helper.make_node(kind, inputs, [output], name=f"{kind}_{self.count}", **attributes))

    def node_then_activation(self, kind, inputs, output_tensor, fused, **attributes):
        output = self.name(output_tensor)
        fused = activation(fused)
        if fused == "NONE":
            self.node(kind, inputs, output, **attributes)
            return
        self.node(kind, inputs, output + "_pre", **attributes)
        if fused == "RELU":
            self.node("Relu", [output + "_pre"], output)
        else:
            self.node("Clip", [output + "_pre", self.constant(np.float32(0), "lo"),
                               self.constant(np.float32(6), "hi")], output)

    def window(self, op, kernel_h, kernel_w):
        """Strides, dilations and explicit pads [top, left, bottom, right] of a windowed operator."""
        o = op.options
        _, in_h, in_w, _ = self.shape(op.inputs[0])
        _, out_h, out_w, _ = self.shape(op.outputs[0])
        dh, dw = o.get("dilation_h", 1), o.get("dilation_w", 1)
        top, bottom = padding_of(o["padding"], in_h, kernel_h, o["stride_h"], dh, out_h)
        left, right = padding_of(o["padding"], in_w, kernel_w, o["stride_w"], dw, out_w)
        return dict(strides=[o["stride_h"], o["stride_w"]], dilations=[dh, dw], pads=[top, left, bottom, right])


def _weights(graph, tensor, what):
    value = graph.values.get(tensor)
    if value is None:
        raise UnsupportedOperator(f"{what} whose weights are not constant")
    return value.astype(np.float32)


def _conv(graph, op):
    w = _weights(graph, op.inputs[1], op.name)  # [out, kh, kw, in]
    depthwise = op.builtin == DEPTHWISE_CONV_2D
    kernel_h, kernel_w = w.shape[1], w.shape[2]
    window = graph.window(op, kernel_h, kernel_w)
    if depthwise:
        w = w.transpose(3, 0, 1, 2)  # [in * multiplier, 1, kh, kw]
        group = graph.shape(op.inputs[0])[3]
    else:
        w = w.transpose(0, 3, 1, 2)  # [out, in, kh, kw]
        group = 1
    inputs = [graph.name(op.inputs[0]), graph.constant(w, "w")]
    if len(op.inputs) > 2 and op.inputs[2] >= 0:
        inputs.append(graph.constant(_weights(graph, op.inputs[2], op.name), "b"))
    graph.node_then_activation("Conv", inputs, op.outputs[0], op.options["activation"],
                               kernel_shape=[kernel_h, kernel_w], group=group, **window)


def _whole_plane_average(graph, op):
    graph.node("GlobalAveragePool", [graph.name(op.inputs[0])], graph.name(op.outputs[0]))


def _average_pool(graph, op):
    o = op.options
    _, in_h, in_w, _ = graph.shape(op.inputs[0])
    _, out_h, out_w, _ = graph.shape(op.outputs[0])
    if (o["filter_h"], o["filter_w"], out_h, out_w) == (in_h, in_w, 1, 1) and activation(o["activation"]) == "NONE":
        _whole_plane_average(graph, op)
        return
    window = graph.window(op, o["filter_h"], o["filter_w"])
    del window["dilations"]
    graph.node_then_activation("AveragePool", [graph.name(op.inputs[0])], op.outputs[0], o["activation"],
                               kernel_shape=[o["filter_h"], o["filter_w"]], count_include_pad=0, **window)


def _mean(graph, op):
    axes = graph.values.get(op.inputs[1])
    if axes is None:
        raise UnsupportedOperator("MEAN over axes that are not constant")
    axes = sorted(NHWC_TO_NCHW_AXIS[int(a) % 4] for a in axes.ravel())
    keep = bool(op.options["keep_dims"])
    if axes == [2, 3] and keep:
        _whole_plane_average(graph, op)
        return
    if not keep:
        raise UnsupportedOperator("MEAN that drops the reduced axes")
    graph.node("ReduceMean", [graph.name(op.inputs[0])], graph.name(op.outputs[0]), axes=axes, keepdims=1)


def _resize(graph, op):
    o = op.options
    if o["align_corners"]:
        mode = "align_corners"
    elif o["half_pixel_centers"]:
        mode = "half_pixel"
    else:
        mode = "asymmetric"
    n, out_h, out_w, c = graph.shape(op.outputs[0])
    sizes = graph.constant(np.array([n, c, out_h, out_w], dtype=np.int64), "sizes")
    graph.node("Resize", [graph.name(op.inputs[0]), "", "", sizes], graph.name(op.outputs[0]),
               mode="linear", coordinate_transformation_mode=mode)


def _transpose_conv_bias(graph, op):
    padding, stride_w, stride_h = transpose_conv_options(op)
    w = _weights(graph, op.inputs[1], op.name)  # [out, kh, kw, in]
    _, kernel_h, kernel_w, _ = w.shape
    _, in_h, in_w, _ = graph.shape(op.inputs[0])
    _, out_h, out_w, _ = graph.shape(op.outputs[0])
    top, bottom = transpose_padding(padding, in_h, kernel_h, stride_h, out_h)
    left, right = transpose_padding(padding, in_w, kernel_w, stride_w, out_w)
    if min(top, bottom, left, right) < 0:
        raise UnsupportedOperator(f"{op.name} whose output is larger than its full result")
    inputs = [graph.name(op.inputs[0]), graph.constant(w.transpose(3, 0, 1, 2), "w"),
              graph.constant(_weights(graph, op.inputs[2], op.name), "b")]
    graph.node("ConvTranspose", inputs, graph.name(op.outputs[0]), kernel_shape=[kernel_h, kernel_w],
               strides=[stride_h, stride_w], pads=[top, left, bottom, right])


def _element_wise(graph, op):
    kind = {ADD: "Add", MUL: "Mul"}[op.builtin]
    graph.node_then_activation(kind, [graph.operand(op.inputs[0]), graph.operand(op.inputs[1])],
                               op.outputs[0], op.options["activation"])


def _unary(graph, op):
    kind = {RELU: "Relu", LOGISTIC: "Sigmoid", HARD_SWISH: "HardSwish"}[op.builtin]
    graph.node(kind, [graph.name(op.inputs[0])], graph.name(op.outputs[0]))


_EMITTERS = {
    CONV_2D: _conv,
    DEPTHWISE_CONV_2D: _conv,
    AVERAGE_POOL_2D: _average_pool,
    MEAN: _mean,
    RESIZE_BILINEAR: _resize,
    ADD: _element_wise,
    MUL: _element_wise,
    RELU: _unary,
    LOGISTIC: _unary,
    HARD_SWISH: _unary,
    CUSTOM: _transpose_conv_bias,
}


def _nchw(shape):
    if len(shape) != 4:
        raise UnsupportedOperator(f"a graph input or output of rank {len(shape)}")
    return [shape[0], shape[3], shape[1], shape[2]]


def convert(model, origin=""):
    """The ONNX model of a TFLite model read by tflite_reader.read_model."""
    for op in model.operators:
        check_supported(op)
    if len(model.inputs) != 1 or len(model.outputs) != 1:
        raise UnsupportedOperator("a graph without exactly one input and one output")
    graph = _Graph(model)
    for op in model.operators:
        if op.builtin == DEQUANTIZE:
            continue  # folded into the constants
        for tensor in op.inputs + op.outputs:
            if tensor >= 0 and tensor not in graph.values and len(graph.shape(tensor)) != 4:
                raise UnsupportedOperator(f"{op.name} on a tensor of rank {len(graph.shape(tensor))}")
        _EMITTERS[op.builtin](graph, op)
    inputs = [helper.make_tensor_value_info(INPUT_NAME, TensorProto.FLOAT, _nchw(graph.shape(model.inputs[0])))]
    outputs = [helper.make_tensor_value_info(OUTPUT_NAME, TensorProto.FLOAT, _nchw(graph.shape(model.outputs[0])))]
    onnx_graph = helper.make_graph(graph.nodes, "segmentation", inputs, outputs, graph.initializers)
    result = helper.make_model(onnx_graph, producer_name="uKvxCoreLib tflite_to_onnx",
                               opset_imports=[helper.make_opsetid("", OPSET)])
    result.ir_version = 8
    result.doc_string = origin
    onnx.checker.check_model(result)
    return result


def main(argv):
    parser = argparse.ArgumentParser(description="Converts a TFLite image graph into ONNX.")
    parser.add_argument("model")
    parser.add_argument("output")
    parser.add_argument("--origin", default="", help="where the model came from, kept in the ONNX file")
    args = parser.parse_args(argv)
    try:
        with open(args.model, "rb") as f:
            converted = convert(read_model(f.read()), args.origin)
    except (OSError, FormatError, UnsupportedOperator) as e:
        print(f"tflite_to_onnx: {args.model}: {e}", file=sys.stderr)
        return 1
    partial = args.output + ".partial"
    onnx.save(converted, partial)
    os.replace(partial, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
