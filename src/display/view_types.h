#pragma once

// Display modes; the numbers are shared with the image library.
enum DisplayMode : short {
    NoImage = 0,
    FirstImage = 11,
    SecondImage = 12,
    Wiper = 13,
    InputInScope = 14,
    OutputInScope = 15,
    SplitHorizontally = 16,
    SplitVertically = 17,
    Difference = 18,
};

// Colour channel of a pane; also the channel index of its textures.
enum ColorChannel : short {
    Rgb = 0,
    Red = 1,
    Green = 2,
    Blue = 3,
};

inline bool isImageMode(short mode) { return mode >= FirstImage && mode <= Difference; }
