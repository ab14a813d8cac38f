#pragma once
// Article bodies that try to make the rich text fetch an address, read a local file or lay out
// for minutes: each names its addresses under a base URL (a loopback server in the tests that
// draw) and its local file by path (a FIFO there), and carries a word of visible text.
#include <QList>
#include <QString>

namespace newsattacks {

struct Attack {
    const char* name;
    QString body;
    QString visibleText; // text of the body that the cleaned body still shows
};

QList<Attack> attacks(const QString& baseUrl, const QString& localFile);

} // namespace newsattacks
