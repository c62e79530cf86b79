// Draws the application icon and writes it as a .ico file with five 32-bit
// images (16, 24, 32, 48 and 64 pixels). Built and run on the build host;
// the output depends on nothing but this source, so every build gets the
// same bytes.
//
// The artwork: a slate rounded square holding a white switch in its "off"
// position (knob on the left), for a tool that switches one setting off.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64};
constexpr int kImageCount = sizeof(kSizes) / sizeof(kSizes[0]);
constexpr int kSupersample = 4;  // samples per pixel along each axis
constexpr int kBitsPerPixel = 32;
constexpr int kIconDirSize = 6;
constexpr int kIconDirEntrySize = 16;
constexpr int kBitmapInfoHeaderSize = 40;

struct Rgba {
    double r, g, b, a;
};

// Signed distance from p to a rounded rectangle centred at c, half extents
// hx, hy, corner radius rad. Negative inside.
double RoundedBoxDistance(double px, double py, double cx, double cy, double hx, double hy, double rad) {
    const double qx = std::fabs(px - cx) - (hx - rad);
    const double qy = std::fabs(py - cy) - (hy - rad);
    const double ox = qx > 0 ? qx : 0;
    const double oy = qy > 0 ? qy : 0;
    const double inside = (qx > qy ? qx : qy) < 0 ? (qx > qy ? qx : qy) : 0;
    return std::sqrt(ox * ox + oy * oy) + inside - rad;
}

// Colour of one sample at unit coordinates (0..1 across the icon).
Rgba Sample(double x, double y) {
    const Rgba background = {0x2F / 255.0, 0x4B / 255.0, 0x63 / 255.0, 1.0};
    const Rgba white = {1.0, 1.0, 1.0, 1.0};
    const Rgba clear = {0, 0, 0, 0};

    if (RoundedBoxDistance(x, y, 0.5, 0.5, 0.47, 0.47, 0.16) > 0) {
        return clear;
    }
    // The switch track: a white outlined pill.
    const double track = RoundedBoxDistance(x, y, 0.5, 0.5, 0.34, 0.17, 0.17);
    const double stroke = 0.06;
    // The knob, on the left: the switch is off.
    const double kx = x - 0.33, ky = y - 0.5;
    const double knob = std::sqrt(kx * kx + ky * ky) - 0.11;
    if (knob < 0 || (track < 0 && track > -stroke)) {
        return white;
    }
    return background;
}

struct Image {
    int size;
    std::vector<uint8_t> bgra;  // rows top-down
};

Image Render(int size) {
    Image image{size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSupersample; ++sy) {
                for (int sx = 0; sx < kSupersample; ++sx) {
                    const double x = (px + (sx + 0.5) / kSupersample) / size;
                    const double y = (py + (sy + 0.5) / kSupersample) / size;
                    const Rgba c = Sample(x, y);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            const double n = kSupersample * kSupersample;
            uint8_t* out = &image.bgra[(static_cast<size_t>(py) * size + px) * 4];
            const double alpha = a / n;
            // Straight (not premultiplied) colour, as icons store it.
            auto channel = [&](double premultiplied) {
                return static_cast<uint8_t>(alpha > 0 ? std::lround(premultiplied / a * 255.0) : 0);
            };
            out[0] = channel(b);
            out[1] = channel(g);
            out[2] = channel(r);
            out[3] = static_cast<uint8_t>(std::lround(alpha * 255.0));
        }
    }
    return image;
}

void PutU16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// One icon image: BITMAPINFOHEADER (height doubled for the mask), the
// colour rows bottom-up, then the 1-bit AND mask rows bottom-up.
std::vector<uint8_t> EncodeImage(const Image& image) {
    const int size = image.size;
    const int maskStride = ((size + 31) / 32) * 4;
    const uint32_t pixelBytes = static_cast<uint32_t>(size) * size * 4;
    const uint32_t maskBytes = static_cast<uint32_t>(maskStride) * size;
    std::vector<uint8_t> out;
    PutU32(out, kBitmapInfoHeaderSize);
    PutU32(out, static_cast<uint32_t>(size));
    PutU32(out, static_cast<uint32_t>(size) * 2);
    PutU16(out, 1);              // planes
    PutU16(out, kBitsPerPixel);  // bit count
    PutU32(out, 0);              // BI_RGB
    PutU32(out, pixelBytes + maskBytes);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    for (int row = size - 1; row >= 0; --row) {
        const uint8_t* line = &image.bgra[static_cast<size_t>(row) * size * 4];
        out.insert(out.end(), line, line + static_cast<size_t>(size) * 4);
    }
    for (int row = size - 1; row >= 0; --row) {
        std::vector<uint8_t> mask(static_cast<size_t>(maskStride), 0);
        for (int px = 0; px < size; ++px) {
            if (image.bgra[(static_cast<size_t>(row) * size + px) * 4 + 3] == 0) {
                mask[static_cast<size_t>(px / 8)] |= static_cast<uint8_t>(0x80 >> (px % 8));
            }
        }
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<uint8_t>> images;
    for (int size : kSizes) {
        images.push_back(EncodeImage(Render(size)));
    }
    std::vector<uint8_t> file;
    PutU16(file, 0);  // reserved
    PutU16(file, 1);  // type: icon
    PutU16(file, kImageCount);
    uint32_t offset = kIconDirSize + kIconDirEntrySize * kImageCount;
    for (int i = 0; i < kImageCount; ++i) {
        file.push_back(static_cast<uint8_t>(kSizes[i]));
        file.push_back(static_cast<uint8_t>(kSizes[i]));
        file.push_back(0);  // no palette
        file.push_back(0);  // reserved
        PutU16(file, 1);    // planes
        PutU16(file, kBitsPerPixel);
        PutU32(file, static_cast<uint32_t>(images[i].size()));
        PutU32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) {
        file.insert(file.end(), image.begin(), image.end());
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
