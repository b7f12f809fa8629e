#pragma once
// Type-sensing order of two list cells: hexadecimal numbers, then decimal numbers (with an optional
// "%"), then dates or times of the user's locale, and otherwise the texts byte by byte.

class QString;

// Negative, 0 or positive as a sorts before, with or after b.
int CompareListCells(const QString& a, const QString& b);
