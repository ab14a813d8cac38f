#pragma once
// Article bodies that try to make the rich text fetch an address: each names its addresses under
// a base URL (a loopback server in the tests that draw) and carries a word of visible text.
#include <QList>
#include <QString>

namespace newsattacks {

struct Attack {
    const char* name;
    QString body;
    QString visibleText; // text of the body that the cleaned body still shows
};

QList<Attack> attacks(const QString& baseUrl);

} // namespace newsattacks
