#pragma once
// Article bodies as authors write them: headings, paragraphs with bold, italic and links, text
// outside paragraphs, lists, small pictures, and tables from 2 x 2 to 20 x 12 cells of one to four words. Each body comes
// with what it must still show: its words in order, its tables with their rows and cells, its
// pictures, headings and list items. A few forms are given by name (those a user saw flattened);
// a generator makes any number of others from a seed.
#include <QList>
#include <QString>
#include <QStringList>

#include <random>
#include <vector>

namespace ordinarybodies {

struct Table {
    int rows = 0;
    int columns = 0;
    QStringList cells; // row by row
};

struct Body {
    QString name;
    QString html;
    QStringList words; // every word of its text, in order
    std::vector<Table> tables; // in order
    int pictures = 0;
    int headings = 0;
    int listItems = 0;
};

// The ways in which a shown body (HTML as the page is given it) lost the form or text of the body
// written; empty when it kept them all. Blocks must carry the page's line height.
QStringList formLost(const Body& body, const QString& shownHtml);

// The forms a user saw flattened: 10 x 10 tables of one and of three words a cell, an article of a
// heading, two paragraphs, a picture, a list and a 10 x 10 table, and a 20 x 12 table of four words.
QList<Body> knownForms();

class Generator {
public:
    explicit Generator(quint32 seed) : random_(seed) {}
    Body next();

private:
    int uniform(int low, int high);
    QString words(int count, Body& body); // plain words, escaped, recorded in the body
    QString paragraph(Body& body);
    QString heading(Body& body);
    QString list(Body& body);
    QString picture(Body& body);
    QString table(Body& body);

    std::mt19937 random_;
    int made_ = 0;
};

} // namespace ordinarybodies
