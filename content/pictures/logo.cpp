#include "content/pictures/logo.h"

#include "resources/data_error.h"

#include <png.h>

#include <algorithm>
#include <cmath>

namespace zo3 {
namespace {

// A box blur of the given radius, run three times (close to a Gaussian):
// the title's shadow.
GreyImage blurred(const GreyImage& in, int radius) {
    GreyImage a = in;
    GreyImage b(in.width, in.height);
    const int w = static_cast<int>(in.width), h = static_cast<int>(in.height);
    const int span = 2 * radius + 1;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    sum += a.pixels[static_cast<std::size_t>(y) * w + std::clamp(x + d, 0, w - 1)];
                }
                b.pixels[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(sum / span);
            }
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    sum += b.pixels[static_cast<std::size_t>(std::clamp(y + d, 0, h - 1)) * w + x];
                }
                a.pixels[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(sum / span);
            }
        }
    }
    return a;
}

// The backdrop at a point of the frame, bilinear.
float sample(const GreyImage& image, double x, double y) {
    x = std::clamp(x, 0.0, image.width - 1.0);
    y = std::clamp(y, 0.0, image.height - 1.0);
    const auto x0 = static_cast<std::uint32_t>(x), y0 = static_cast<std::uint32_t>(y);
    const std::uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](std::uint32_t px, std::uint32_t py) {
        return static_cast<double>(image.pixels[static_cast<std::size_t>(py) * image.width + px]);
    };
    return static_cast<float>((at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                              (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy);
}

// The traced hall, from its PNG.
GreyImage readBackdrop(const std::vector<unsigned char>& png, const LogoSettings& look) {
    const std::string name = "logo: logo-backdrop.png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png.empty() || png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        throw DataError(name + " is not a PNG picture libpng can read");
    }
    const auto width = static_cast<std::uint32_t>(std::lround(kNominalFrameWidth * look.backdropScale));
    const auto height = static_cast<std::uint32_t>(std::lround(kNominalFrameHeight * look.backdropScale));
    if (image.width != width || image.height != height) {
        const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
        png_image_free(&image);
        throw DataError(name + " is " + size + " pixels, not the traced " + std::to_string(width) + " x " +
                        std::to_string(height));
    }
    image.format = PNG_FORMAT_GRAY;
    GreyImage out(width, height);
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        throw DataError(name + " is not a PNG picture libpng can read");
    }
    return out;
}

}  // namespace

GreyImage showLogo(const std::vector<unsigned char>& backdropPng, const std::string& titleFont,
                   const std::string& subtitleFont, const LogoSettings& look) {
    // Softened a little: the hall is out of focus behind the title, and the
    // tracer's grain, twice as large on the banner, goes with it.
    const GreyImage backdrop = blurred(readBackdrop(backdropPng, look), 1);
    TextRenderer title(titleFont, look.titlePixels);
    TextRenderer subtitle(subtitleFont, look.subtitlePixels);
    const int width = static_cast<int>(look.width), height = static_cast<int>(look.height);

    // The title's capitals and the subtitle under them, centred as a block.
    const int capHeight = static_cast<int>(std::lround(look.titlePixels * 0.729));  // DejaVu's capitals
    const int gap = look.subtitlePixels;
    const int block = capHeight + gap + look.subtitlePixels;
    const int baseline = (height - block) / 2 + capHeight;
    const int titleX = (width - title.width(look.title)) / 2;
    const int subtitleBaseline = baseline + gap + look.subtitlePixels * 3 / 4;
    const int subtitleX = (width - subtitle.width(look.subtitle)) / 2;

    GreyImage mask(look.width, look.height);
    title.draw(mask, look.title, titleX, baseline, 255);
    subtitle.draw(mask, look.subtitle, subtitleX, subtitleBaseline, 255);
    const GreyImage shadow = blurred(mask, std::max(2, look.titlePixels / 24));

    // The banner sits in the middle of the frame: each of its pixels shows
    // the hall where the frame has it, dimmed, and darker about the title.
    GreyImage logo(look.width, look.height);
    const double left = (static_cast<double>(kNominalFrameWidth) - width) / 2;
    const double top = (static_cast<double>(kNominalFrameHeight) - height) / 2;
    for (int y = 0; y < height; ++y) {
        const double dy = (y - (height - 1) / 2.0) / (height / 2.0);
        for (int x = 0; x < width; ++x) {
            const double dx = (x - (width - 1) / 2.0) / (width / 2.0);
            const double about = std::exp(-(dx * dx / 0.18 + dy * dy / 0.8));
            const double hall = sample(backdrop, (left + x + 0.5) * look.backdropScale - 0.5,
                                       (top + y + 0.5) * look.backdropScale - 0.5);
            const double shade = 1 - 0.85 * shadow.pixels[static_cast<std::size_t>(y) * width + x] / 255.0;
            const double value = hall * look.backdropLevel * (1 - look.backdropBehindTitle * about) * shade;
            logo.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) =
                static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    title.draw(logo, look.title, titleX, baseline, 255);
    subtitle.draw(logo, look.subtitle, subtitleX, subtitleBaseline, 230);

    // Rules along the top and bottom edges, a black row inside each: the
    // banner's edges are drawn, not where the scene happens to stop.
    for (int r = 0; r < look.ruleRows + 1; ++r) {
        const auto value = static_cast<unsigned char>(r < look.ruleRows ? look.ruleGrey : 0);
        for (std::uint32_t x = 0; x < look.width; ++x) {
            logo.at(x, static_cast<std::uint32_t>(r)) = value;
            logo.at(x, look.height - 1 - static_cast<std::uint32_t>(r)) = value;
        }
    }
    return logo;
}

}  // namespace zo3
