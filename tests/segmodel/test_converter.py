"""The TFLite-to-ONNX converter of the person-segmentation models.

The converted model, run by OpenCV's DNN module (the library kvxcam runs it with), must give
what the TFLite graph gives through the NumPy reference pass, which reads the same file but
computes every operator in the graph's own layout in double precision. The converter must
refuse what it does not know by name, and the reader a file that is not a whole model.

Environment: KVX_MODEL_FETCHED (the folder with the fetched .tflite files), KVX_MODEL_DIR (the
converted .onnx files).
"""

import os
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np

from tflite_reader import FormatError, _Buffer, read_model
import tflite_reference
import tflite_to_onnx

FETCHED = os.environ["KVX_MODEL_FETCHED"]
CONVERTED = os.environ["KVX_MODEL_DIR"]
MODELS = ["selfie_segmentation", "selfie_segmentation_landscape"]
CONVERTER = os.path.abspath(tflite_to_onnx.__file__)

# Tolerances on the mask (a probability per pixel). OpenCV computes in single precision: its
# rounding (1e-7 relative an operation) is amplified by the graph, which moves a mid-range output
# by 4e-5 when its input moves by 1e-7 (measured with the reference); OpenCV's largest
# difference on these inputs is 1.5e-4 and its mean 1e-6. A wrong layout, padding side or resize
# mode moves the mask by up to 1.0 and its mean by 4e-2, far beyond both bounds.
MAX_DIFFERENCE = 1e-3
MEAN_DIFFERENCE = 1e-5


def read(name):
    with open(os.path.join(FETCHED, name + ".tflite"), "rb") as f:
        return f.read()


def inputs(height, width):
    """Fixed pictures (RGB in 0..1): smooth coloured blobs, whose masks are far from saturated
    over a good part of the picture, and a plain room with two shapes in it."""
    rng = np.random.default_rng(20240101)
    blobs = cv2.GaussianBlur(rng.random((height, width, 3), dtype=np.float32), (0, 0), 8)
    blobs = (blobs - blobs.min()) / (blobs.max() - blobs.min())
    room = np.empty((height, width, 3), np.float32)
    room[:] = np.linspace(0.2, 0.5, width, dtype=np.float32)[None, :, None]
    cv2.ellipse(room, (width // 2, height // 3), (width // 10, height // 7), 0, 0, 360, (0.8, 0.6, 0.5), -1)
    cv2.ellipse(room, (width // 2, height), (width // 4, height // 2), 0, 0, 360, (0.2, 0.3, 0.7), -1)
    return {"blobs": blobs, "room": room}


def opencv_mask(path, picture):
    net = cv2.dnn.readNetFromONNX(path)
    net.setInput(np.ascontiguousarray(picture.transpose(2, 0, 1)[None]))
    return net.forward()[0, 0]


def patched(data, old, new):
    """The model with one operator code changed: a custom name or a builtin number."""
    data = bytearray(data)
    if isinstance(old, str):
        at = data.index(old.encode())
        data[at:at + len(new)] = new.encode()
        return bytes(data)
    buffer = _Buffer(data)
    for code in buffer.table(buffer.follow(0)).children(1):
        if max(code.scalar(0, "b", 0), code.scalar(3, "i", 0)) == old:
            for slot, fmt in ((0, "b"), (3, "i")):
                where = code._field(slot)
                if where is not None:
                    data[where:where + (1 if fmt == "b" else 4)] = new.to_bytes(1 if fmt == "b" else 4, "little")
    return bytes(data)


class ConvertedModelsMatchTheReference(unittest.TestCase):
    def test_both_models_on_fixed_pictures(self):
        for name in MODELS:
            model = read_model(read(name))
            _, height, width, _ = model.tensors[model.inputs[0]].shape
            for kind, picture in inputs(height, width).items():
                with self.subTest(model=name, picture=kind):
                    reference = tflite_reference.run(model, picture[None])[0, :, :, 0]
                    converted = opencv_mask(os.path.join(CONVERTED, name + ".onnx"), picture)
                    self.assertEqual(converted.shape, reference.shape)
                    difference = np.abs(converted - reference)
                    self.assertLess(difference.max(), MAX_DIFFERENCE)
                    self.assertLess(difference.mean(), MEAN_DIFFERENCE)


class TheConverterRefuses(unittest.TestCase):
    def convert(self, data):
        with tempfile.TemporaryDirectory() as folder:
            model = os.path.join(folder, "model.tflite")
            out = os.path.join(folder, "model.onnx")
            with open(model, "wb") as f:
                f.write(data)
            run = subprocess.run([sys.executable, CONVERTER, model, out], capture_output=True, text=True)
            return run.returncode, run.stderr, os.path.exists(out) or os.path.exists(out + ".partial")

    def test_an_unknown_operator_by_its_name(self):
        data = read("selfie_segmentation_landscape")
        cases = [
            ("a custom operator", patched(data, "Convolution2DTransposeBias", "Convolution2DTransposeBiaZ"),
             "unsupported operator Convolution2DTransposeBiaZ"),
            ("a builtin operator (41 is SUB)", patched(data, 14, 41), "unsupported operator builtin operator 41"),
        ]
        for what, model, message in cases:
            with self.subTest(what):
                status, stderr, written = self.convert(model)
                self.assertEqual(status, 1)
                self.assertIn(message, stderr)
                self.assertFalse(written)

    def test_a_file_that_is_not_a_whole_model(self):
        data = read("selfie_segmentation")
        cases = [
            ("empty", b""),
            ("another format", b"\x89PNG\r\n\x1a\n" + data[8:]),
            ("only the header", data[:64]),
            ("cut in half", data[:len(data) // 2]),
            ("a root offset past the end", b"\xff\xff\xff\x00" + data[4:]),
        ]
        for what, model in cases:
            with self.subTest(what):
                with self.assertRaises(FormatError):
                    read_model(model)
                status, stderr, written = self.convert(model)
                self.assertEqual(status, 1)
                self.assertIn("tflite_to_onnx:", stderr)
                self.assertFalse(written)


if __name__ == "__main__":
    unittest.main()
