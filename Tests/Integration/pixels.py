"""Reads a screenshot (binary PPM, as ImageMagick's convert writes it) for the
integration tests:
    pixels.py count FILE X0 Y0 X1 Y1 R G B TOLERANCE ...
        pixels near a colour in each box (end exclusive), one count a box;
    pixels.py cursor FILE
        the menu cursor's place: the top left corner of its picture (a green
        arrow with a black rim, its first green pixel one right of and two
        below the corner), or nothing;
    pixels.py lit FILE
        how much of the floor's box below the horizon is lit, in percent."""
import re
import sys


def read_raw(path):
    """The width, the height and the rows of RGB bytes."""
    data = open(path, 'rb').read()
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        parts.append(data[start:at])
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[at + 1:]


def read(path):
    """The width, the height and a function of x, y giving the RGB bytes."""
    w, h, px = read_raw(path)
    return w, h, lambda x, y: px[(y * w + x) * 3:(y * w + x) * 3 + 3]


def main(argv):
    w, h, px = read_raw(argv[2])

    def rgb(x, y):
        return px[(y * w + x) * 3:(y * w + x) * 3 + 3]
    if argv[1] == 'count':
        args = [int(a) for a in argv[3:]]
        out = []
        for i in range(0, len(args), 8):
            x0, y0, x1, y1, r, g, b, d = args[i:i + 8]
            n = 0
            for y in range(max(0, y0), min(h, y1)):
                for x in range(max(0, x0), min(w, x1)):
                    c = rgb(x, y)
                    if abs(c[0] - r) <= d and abs(c[1] - g) <= d and abs(c[2] - b) <= d:
                        n += 1
            out.append(str(n))
        print(" ".join(out))
    elif argv[1] == 'cursor':
        # The arrow's green (red 66 to 94, green above 240, blue 106 to
        # 134), found by a byte search: a shot is taken many times a click.
        green = [(i // 3 % w, i // 3 // w) for i in
                 (m.start() for m in re.finditer(rb'(?=[\x42-\x5e][\xf1-\xff][\x6a-\x86])', px)) if i % 3 == 0]
        if green:
            x, y = min(green)
            print(x - 1, y - 2)
    elif argv[1] == 'lit':
        cells = [(x, y) for y in range(int(560 * h / 768), int(680 * h / 768), 2)
                 for x in range(int(100 * w / 1024), int(924 * w / 1024), 2)]
        print(sum(1 for x, y in cells if sum(rgb(x, y)) > 30) * 100 // len(cells))


if __name__ == "__main__":
    main(sys.argv)
