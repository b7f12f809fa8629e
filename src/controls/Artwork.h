#pragma once
// Compiled-in pictures: the maker's wordmarks and the application icon. The device icon of the Main
// page's list is read from the application folder's resources/ at run time instead.

namespace Artwork {
// 220 x 29, at the top of the About page.
inline constexpr char kWordmark[] = ":/artwork/wordmark.bmp";
// 150 x 20, at the bottom left of the other pages.
inline constexpr char kWordmarkSmall[] = ":/artwork/wordmark_small.bmp";
inline constexpr char kAppIcon32[] = ":/artwork/zeph60_32.png";
inline constexpr char kAppIcon64[] = ":/artwork/zeph60_64.png";
} // namespace Artwork
