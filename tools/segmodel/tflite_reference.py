"""A reference pass of a TFLite graph in NumPy, in the graph's own layout (NHWC) and in double
precision, written from what each operator means rather than from the ONNX graph the converter
makes: the second path the converter's output is checked against.

Slow (seconds a pass) and not meant to be anything else.
"""

import numpy as np

from tflite_ops import (activation, check_supported, constants, padding_of, transpose_conv_options,
                        transpose_padding)
from tflite_reader import (ADD, AVERAGE_POOL_2D, CONV_2D, CUSTOM, DEPTHWISE_CONV_2D, DEQUANTIZE,
                           HARD_SWISH, LOGISTIC, MEAN, MUL, RELU, RESIZE_BILINEAR)


def _activate(x, code):
    kind = activation(code)
    if kind == "RELU":
        return np.maximum(x, 0.0)
    if kind == "RELU6":
        return np.clip(x, 0.0, 6.0)
    return x


def _pad(x, top, bottom, left, right):
    return np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))


def _windows(x, out_shape, kernel, stride, dilation, padding):
    """Yields (ky, kx, the input samples under that kernel tap for every output position) of an
    NHWC tensor padded with zeros; and the padded tensor's validity for averaging."""
    (oh, ow), (kh, kw), (sh, sw), (dh, dw) = out_shape, kernel, stride, dilation
    top, bottom = padding_of(padding, x.shape[1], kh, sh, dh, oh)
    left, right = padding_of(padding, x.shape[2], kw, sw, dw, ow)
    padded = _pad(x, top, bottom, left, right)
    valid = _pad(np.ones((1,) + x.shape[1:3] + (1,)), top, bottom, left, right)
    for ky in range(kh):
        for kx in range(kw):
            rows = slice(ky * dh, ky * dh + (oh - 1) * sh + 1, sh)
            cols = slice(kx * dw, kx * dw + (ow - 1) * sw + 1, sw)
            yield ky, kx, padded[:, rows, cols, :], valid[:, rows, cols, :]


def _conv(x, w, b, out_shape, o):
    # w: [out channels, kh, kw, in channels]
    y = np.zeros(out_shape[:3] + [w.shape[0]])
    taps = _windows(x, out_shape[1:3], w.shape[1:3], (o["stride_h"], o["stride_w"]),
                    (o["dilation_h"], o["dilation_w"]), o["padding"])
    for ky, kx, window, _ in taps:
        y += window @ w[:, ky, kx, :].T
    return _activate(y + b, o["activation"])


def _depthwise(x, w, b, out_shape, o):
    # w: [1, kh, kw, in channels * depth multiplier]
    multiplier = w.shape[3] // x.shape[3]
    x = np.repeat(x, multiplier, axis=3)
    y = np.zeros(out_shape[:3] + [w.shape[3]])
    taps = _windows(x, out_shape[1:3], w.shape[1:3], (o["stride_h"], o["stride_w"]),
                    (o["dilation_h"], o["dilation_w"]), o["padding"])
    for ky, kx, window, _ in taps:
        y += window * w[0, ky, kx, :]
    return _activate(y + b, o["activation"])


def _average_pool(x, out_shape, o):
    total = np.zeros(out_shape[:3] + [x.shape[3]])
    count = np.zeros(out_shape[:3] + [1])
    taps = _windows(x, out_shape[1:3], (o["filter_h"], o["filter_w"]), (o["stride_h"], o["stride_w"]),
                    (1, 1), o["padding"])
    for _, _, window, valid in taps:
        total += window
        count += valid
    return _activate(total / count, o["activation"])


def _resize_bilinear(x, out_shape, o):
    def axis(size, out):
        if o["align_corners"] and out > 1:
            source = np.arange(out) * ((size - 1) / (out - 1))
        elif o["half_pixel_centers"]:
            source = (np.arange(out) + 0.5) * (size / out) - 0.5
        else:
            source = np.arange(out) * (size / out)
        floor = np.floor(source)
        low = np.clip(floor, 0, size - 1).astype(int)
        high = np.clip(np.ceil(source), 0, size - 1).astype(int)
        return low, high, source - floor

    y0, y1, fy = axis(x.shape[1], out_shape[1])
    x0, x1, fx = axis(x.shape[2], out_shape[2])
    fy = fy[None, :, None, None]
    fx = fx[None, None, :, None]
    top = x[:, y0][:, :, x0] * (1 - fx) + x[:, y0][:, :, x1] * fx
    bottom = x[:, y1][:, :, x0] * (1 - fx) + x[:, y1][:, :, x1] * fx
    return top * (1 - fy) + bottom * fy


def _transpose_conv_bias(op, x, w, b, out_shape):
    # w: [out channels, kh, kw, in channels]; every input sample spreads the kernel over the
    # output, `stride` apart; the full result is cropped to the output's size.
    padding, stride_w, stride_h = transpose_conv_options(op)
    _, kh, kw, _ = w.shape
    top, _ = transpose_padding(padding, x.shape[1], kh, stride_h, out_shape[1])
    left, _ = transpose_padding(padding, x.shape[2], kw, stride_w, out_shape[2])
    full = np.zeros((x.shape[0], (x.shape[1] - 1) * stride_h + kh, (x.shape[2] - 1) * stride_w + kw, w.shape[0]))
    for ky in range(kh):
        for kx in range(kw):
            full[:, ky:ky + (x.shape[1] - 1) * stride_h + 1:stride_h,
                 kx:kx + (x.shape[2] - 1) * stride_w + 1:stride_w, :] += x @ w[:, ky, kx, :].T
    return full[:, top:top + out_shape[1], left:left + out_shape[2], :] + b


def run(model, image):
    """The graph's first output for `image` (NHWC, as the graph's input), in float64."""
    for op in model.operators:
        check_supported(op)
    values = {k: v.astype(np.float64) for k, v in constants(model).items()}
    values[model.inputs[0]] = np.asarray(image, dtype=np.float64)
    for op in model.operators:
        if op.builtin == DEQUANTIZE:
            continue
        ins = [values[i] if i >= 0 else None for i in op.inputs]
        out_shape = list(model.tensors[op.outputs[0]].shape)
        o = op.options
        if op.builtin == CONV_2D:
            y = _conv(ins[0], ins[1], ins[2], out_shape, o)
        elif op.builtin == DEPTHWISE_CONV_2D:
            y = _depthwise(ins[0], ins[1], ins[2], out_shape, o)
        elif op.builtin == AVERAGE_POOL_2D:
            y = _average_pool(ins[0], out_shape, o)
        elif op.builtin == MEAN:
            y = ins[0].mean(axis=tuple(int(a) for a in ins[1].ravel()), keepdims=o["keep_dims"])
        elif op.builtin == ADD:
            y = _activate(ins[0] + ins[1], o["activation"])
        elif op.builtin == MUL:
            y = _activate(ins[0] * ins[1], o["activation"])
        elif op.builtin == RELU:
            y = np.maximum(ins[0], 0.0)
        elif op.builtin == HARD_SWISH:
            y = ins[0] * np.clip(ins[0] + 3.0, 0.0, 6.0) / 6.0
        elif op.builtin == LOGISTIC:
            y = 0.5 * (1.0 + np.tanh(0.5 * ins[0]))  # the logistic, without overflow
        elif op.builtin == RESIZE_BILINEAR:
            y = _resize_bilinear(ins[0], out_shape, o)
        elif op.builtin == CUSTOM:
            y = _transpose_conv_bias(op, ins[0], ins[1], ins[2], out_shape)
        if list(y.shape) != out_shape:
            raise ValueError(f"{op.name} made {list(y.shape)}, the graph says {out_shape}")
        values[op.outputs[0]] = y
    return values[model.outputs[0]]
