// Draws the module's icons and bitmaps from the small drawing language of
// the .art files beside this one, so that the pictures are kept as text.
//
//   drawart <drawing.art> <out.ico> <size> [<size> ...]   one square image per size
//   drawart <drawing.art> <out.bmp> <width>x<height>      one 32-bit bitmap with alpha
//
// A drawing is a list of lines; ';' starts a comment.
//   view W H                        the coordinate box that the shapes are drawn in;
//                                   it is scaled to every output size
//   rect X0 Y0 X1 Y1  [paint]       axis-aligned rectangle
//   ellipse CX CY RX RY [paint]     ellipse (RX = RY gives a disc)
//   line X0 Y0 X1 Y1  [paint]       segment, drawn with the stroke only
//   poly X Y X Y ...  [paint]       closed polygon, filled even-odd
// paint: any of "fill COLOUR", "stroke COLOUR", "width W" (the stroke's
// width, 1 when not given). COLOUR is #rrggbb or #rrggbbaa.
// Shapes are painted in order; every pixel is an average of 8 x 8 samples.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Colour { double r = 0, g = 0, b = 0, a = 0; };   // straight alpha, 0..1

struct Shape {
    std::string kind;
    std::vector<double> v;
    Colour fill, stroke;
    double width = 1;
};

struct Drawing {
    double viewW = 0, viewH = 0;
    std::vector<Shape> shapes;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

Colour ParseColour(const std::string& text) {
    if (text.size() != 7 && text.size() != 9) Fail("bad colour " + text);
    if (text[0] != '#') Fail("bad colour " + text);
    unsigned long bits = std::stoul(text.substr(1), nullptr, 16);
    if (text.size() == 7) bits = (bits << 8) | 0xFF;
    return {((bits >> 24) & 0xFF) / 255.0, ((bits >> 16) & 0xFF) / 255.0,
            ((bits >> 8) & 0xFF) / 255.0, (bits & 0xFF) / 255.0};
}

Drawing Parse(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    Drawing d;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind)) continue;
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        std::string where = path + ":" + std::to_string(number) + ": ";
        if (kind == "view") {
            if (args.size() != 2) Fail(where + "view needs W H");
            d.viewW = std::stod(args[0]);
            d.viewH = std::stod(args[1]);
            continue;
        }
        Shape s;
        s.kind = kind;
        size_t i = 0;
        for (; i < args.size() && (std::isdigit(static_cast<unsigned char>(args[i][0])) ||
                                   args[i][0] == '-' || args[i][0] == '.');
             ++i)
            s.v.push_back(std::stod(args[i]));
        for (; i + 1 < args.size(); i += 2) {
            if (args[i] == "fill") s.fill = ParseColour(args[i + 1]);
            else if (args[i] == "stroke") s.stroke = ParseColour(args[i + 1]);
            else if (args[i] == "width") s.width = std::stod(args[i + 1]);
            else Fail(where + "unknown paint " + args[i]);
        }
        if (i != args.size()) Fail(where + "paint without a value");
        size_t want = kind == "poly" ? 0 : 4;
        if (kind != "rect" && kind != "ellipse" && kind != "line" && kind != "poly")
            Fail(where + "unknown shape " + kind);
        if ((want && s.v.size() != want) || (!want && (s.v.size() < 6 || s.v.size() % 2)))
            Fail(where + "wrong number of coordinates");
        d.shapes.push_back(s);
    }
    if (d.viewW <= 0 || d.viewH <= 0) Fail(path + ": no view");
    return d;
}

double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1) {
    double dx = x1 - x0, dy = y1 - y0;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// Whether the point is inside the shape's fill area, and whether it lies on its outline.
void Hit(const Shape& s, double x, double y, bool& inFill, bool& onStroke) {
    const auto& v = s.v;
    double half = s.width / 2;
    inFill = onStroke = false;
    if (s.kind == "rect") {
        double x0 = std::min(v[0], v[2]), x1 = std::max(v[0], v[2]);
        double y0 = std::min(v[1], v[3]), y1 = std::max(v[1], v[3]);
        inFill = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        bool outer = x >= x0 - half && x <= x1 + half && y >= y0 - half && y <= y1 + half;
        bool inner = x > x0 + half && x < x1 - half && y > y0 + half && y < y1 - half;
        onStroke = outer && !inner;
    } else if (s.kind == "ellipse") {
        double nx = (x - v[0]) / v[2], ny = (y - v[1]) / v[3];
        double f = std::hypot(nx, ny);
        inFill = f <= 1;
        // Radial distance to the outline, exact for a circle.
        double radius = f > 0 ? std::hypot(x - v[0], y - v[1]) / f : std::min(v[2], v[3]);
        onStroke = std::fabs(f - 1) * radius <= half;
    } else if (s.kind == "line") {
        onStroke = SegmentDistance(x, y, v[0], v[1], v[2], v[3]) <= half;
    } else {
        size_t n = v.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            double xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inFill = !inFill;
            if (SegmentDistance(x, y, xi, yi, xj, yj) <= half) onStroke = true;
        }
    }
}

// Premultiplied "over" compositing.
void Over(Colour& dst, const Colour& src) {
    double k = 1 - src.a;
    dst.r = src.r * src.a + dst.r * k;
    dst.g = src.g * src.a + dst.g * k;
    dst.b = src.b * src.a + dst.b * k;
    dst.a = src.a + dst.a * k;
}

// Renders to top-down BGRA with straight alpha.
std::vector<uint8_t> Render(const Drawing& d, int w, int h) {
    const int kSamples = 8;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            Colour sum;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    double x = (px + (sx + 0.5) / kSamples) * d.viewW / w;
                    double y = (py + (sy + 0.5) / kSamples) * d.viewH / h;
                    Colour c;
                    for (const Shape& s : d.shapes) {
                        bool inFill, onStroke;
                        Hit(s, x, y, inFill, onStroke);
                        if (inFill && s.kind != "line") Over(c, s.fill);
                        if (onStroke) Over(c, s.stroke);
                    }
                    sum.r += c.r; sum.g += c.g; sum.b += c.b; sum.a += c.a;
                }
            double n = kSamples * kSamples;
            double a = sum.a / n;
            auto channel = [&](double premultiplied) {
                return uint8_t(std::lround(a > 0 ? std::min(1.0, premultiplied / n / a) * 255 : 0));
            };
            uint8_t* p = &out[(size_t(py) * w + px) * 4];
            p[0] = channel(sum.b);
            p[1] = channel(sum.g);
            p[2] = channel(sum.r);
            p[3] = uint8_t(std::lround(a * 255));
        }
    return out;
}

void Put16(std::string& s, unsigned v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF); Put16(s, v >> 16); }

// BITMAPINFOHEADER for 32 bits per pixel, BI_RGB.
std::string InfoHeader(int w, int h, uint32_t bitsSize) {
    std::string s;
    Put32(s, 40); Put32(s, w); Put32(s, h); Put16(s, 1); Put16(s, 32);
    Put32(s, 0); Put32(s, bitsSize); Put32(s, 0); Put32(s, 0); Put32(s, 0); Put32(s, 0);
    return s;
}

std::string BottomUp(const std::vector<uint8_t>& px, int w, int h) {
    std::string s;
    for (int y = h - 1; y >= 0; --y) s.append(reinterpret_cast<const char*>(&px[size_t(y) * w * 4]), w * 4);
    return s;
}

std::string IconImage(const Drawing& d, int size) {
    std::vector<uint8_t> px = Render(d, size, size);
    std::string bits = BottomUp(px, size, size);
    int maskStride = (size + 31) / 32 * 4;
    std::string mask(size_t(maskStride) * size, '\0');
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (px[(size_t(y) * size + x) * 4 + 3] == 0)
                mask[size_t(size - 1 - y) * maskStride + x / 8] |= char(0x80 >> (x % 8));
    return InfoHeader(size, size * 2, uint32_t(bits.size() + mask.size())) + bits + mask;
}

std::string Icon(const Drawing& d, const std::vector<int>& sizes) {
    std::vector<std::string> images;
    for (int size : sizes) images.push_back(IconImage(d, size));
    std::string s;
    Put16(s, 0); Put16(s, 1); Put16(s, unsigned(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        s += char(sizes[i] & 0xFF); s += char(sizes[i] & 0xFF); s += '\0'; s += '\0';
        Put16(s, 1); Put16(s, 32);
        Put32(s, uint32_t(images[i].size())); Put32(s, offset);
        offset += uint32_t(images[i].size());
    }
    for (const auto& image : images) s += image;
    return s;
}

std::string Bitmap(const Drawing& d, int w, int h) {
    std::string bits = BottomUp(Render(d, w, h), w, h);
    std::string s = "BM";
    Put32(s, uint32_t(14 + 40 + bits.size())); Put32(s, 0); Put32(s, 14 + 40);
    return s + InfoHeader(w, h, uint32_t(bits.size())) + bits;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 4) Fail("usage: drawart <drawing.art> <out.ico> <size>... | <out.bmp> <W>x<H>");
        Drawing d = Parse(argv[1]);
        std::string out = argv[2], data;
        if (EndsWith(out, ".bmp")) {
            int w = 0, h = 0;
            if (argc != 4 || std::sscanf(argv[3], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
                Fail("a bitmap takes one size, WxH");
            data = Bitmap(d, w, h);
        } else if (EndsWith(out, ".ico")) {
            std::vector<int> sizes;
            for (int i = 3; i < argc; ++i) {
                int size = std::atoi(argv[i]);
                if (size <= 0 || size > 255) Fail(std::string("bad icon size ") + argv[i]);
                sizes.push_back(size);
            }
            data = Icon(d, sizes);
        } else {
            Fail("the output must be .ico or .bmp");
        }
        std::ofstream file(out, std::ios::binary);
        file.write(data.data(), std::streamsize(data.size()));
        if (!file) Fail("cannot write " + out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drawart: %s\n", e.what());
        return 1;
    }
    return 0;
}
