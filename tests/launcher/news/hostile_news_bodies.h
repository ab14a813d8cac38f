#pragma once
// Article bodies built to cost the rich text as much as their form allows: large tables, deep
// nesting, many blocks, pictures of many pixels or drawn in huge boxes, repeated pictures, huge
// style lengths, GIFs whose screen is larger than their frame. The forms a user has seen hold the
// window are given by name; a generator makes any number of others from a seed. Every body ends
// with kHostileMarker, a word the cleaned body still shows unless it was cut for size.
#include <QByteArray>
#include <QList>
#include <QString>

#include <random>

namespace hostilebodies {

inline constexpr const char* kHostileMarker = "Zephyrine";

struct Body {
    QString name;
    QString html;
};

// A PNG of one bit per pixel, all of one colour: a few KB for millions of pixels.
QByteArray blankPng(int width, int height);
// A complete GIF of one 1 x 1 frame on a logical screen of the given size.
QByteArray gifOnScreen(int screenWidth, int screenHeight);
// The memory the process holds now (its resident set), in bytes.
qint64 residentBytes();
// An <img> of inline data of the given type, with more attributes written in its tag.
QString inlinePicture(const QByteArray& bytes, const char* mediaType, const QString& attributes = {});

// The forms that held the window: ordinary tables (2,000 rows of a cell, a row of 2,000 cells,
// 40 x 40), a 1 x 1 picture drawn in boxes of 999999 pixels a side, margins of 999999 pixels,
// sixteen GIFs whose screens are about 5000 x 5000 with a 1 x 1 frame, and one 2048 x 2048 picture
// 77 times.
QList<Body> knownForms();
// Forms that make more blocks or costlier lines than their tags show: paragraph separators (raw
// and as references, 8000 in a paragraph, 1000 in a cell), centred lines (2000, and 1000 in a
// cell), lines kept by a white-space written with blanks in a cell or set around a table (2000),
// runs without a blank (60000 letters, 16000 Devanagari clusters, 60 KB of "-1", which has no
// chance to break a line), 8000 letters alternately bold and italic, one letter with 60000
// combining marks, and object and frame markers in 2000 paragraphs.
QList<Body> blockAndRunForms();

// Hostile bodies of every shape, mixed, the same series for the same seed.
class Generator {
public:
    explicit Generator(quint32 seed) : random_(seed) {}
    Body next();

private:
    int uniform(int low, int high);
    int spread(int high); // 1..high, small values as likely as large ones by their magnitude
    template <typename T>
    T pick(std::initializer_list<T> values);
    QString piece(int depth);
    QString length();
    QString picture();
    QString token(); // an element, a reference or characters of one class, or many of them

    std::mt19937 random_;
    int made_ = 0;
};

} // namespace hostilebodies
