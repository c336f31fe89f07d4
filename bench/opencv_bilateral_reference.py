#!/usr/bin/python3
# The yardstick of the effect's final render: OpenCV's bilateralFilter (d = 17, 8-bit RGB)
# on 24- and 6-megapixel (6000 x 4000, 3000 x 2000) resamplings of a cached photograph,
# quiet and with 2 and 8 processes of its own spinning on other work, as
# sorbel_effect_bench measures the effect (busy:N). Needs Debian's python3-opencv (not
# installed by scripts/install-deps.sh: the engine does not use it). Run with the system
# Python, beside the effect's benchmark:
#   bench/opencv_bilateral_reference.py
#   build-bench/bench/sorbel_effect_bench --benchmark_filter=FinalRender
import multiprocessing
import os
import sys
import time


def spin(stop):
    x = 1
    while not stop.is_set():
        for _ in range(10000):
            x = (x * 6364136223846793005 + 1442695040888963407) & 0xFFFFFFFFFFFFFFFF


def main():
    try:
        import cv2
    except ImportError:
        sys.exit("python3-opencv is not installed (apt-get install python3-opencv)")
    photos = os.environ.get("VL_PHOTO_DIR", os.path.expanduser("~/.cache/vlisorbel/photos"))
    source = cv2.imread(os.path.join(photos, "chelsea.png"))
    if source is None:
        sys.exit("chelsea.png is not in the photo cache (scripts/install-deps.sh)")
    for width, height in ((6000, 4000), (3000, 2000)):
        image = cv2.resize(source, (width, height), interpolation=cv2.INTER_CUBIC)
        megapixels = width * height // 1000000
        for busy in (0, 2, 8):
            stop = multiprocessing.Event()
            spinners = [multiprocessing.Process(target=spin, args=(stop,)) for _ in range(busy)]
            for p in spinners:
                p.start()
            cv2.bilateralFilter(image, 17, 75, 75)
            times = []
            for _ in range(7):
                start = time.perf_counter()
                cv2.bilateralFilter(image, 17, 75, 75)
                times.append(time.perf_counter() - start)
            stop.set()
            for p in spinners:
                p.join()
            times.sort()
            print("OpenCvBilateral%dMP8bit/busy:%d  median %.0f ms  min %.0f ms  (%d threads)"
                  % (megapixels, busy, 1000 * times[3], 1000 * times[0], cv2.getNumThreads()))

if __name__ == "__main__":
    main()
