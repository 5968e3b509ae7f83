// The logo: the show's title on a banner across the lit hall.
#pragma once

#include "content/pictures/picture_settings.h"
#include "content/pictures/text_renderer.h"

#include <string>
#include <vector>

namespace zo3 {

// The banner of `look` (its size, title and subtitle) over `backdropPng`:
// the hall traced at look.backdropScale of the nominal frame as a grey PNG
// ("logo-backdrop.png" of the bake cache), of which the rows behind the
// banner are shown, dimmed and darker behind the title. Throws DataError when
// a font cannot be opened or the backdrop is not a PNG of the traced size.
GreyImage showLogo(const std::vector<unsigned char>& backdropPng, const std::string& titleFont,
                   const std::string& subtitleFont, const LogoSettings& look = kPictureSettings.logo);

}  // namespace zo3
