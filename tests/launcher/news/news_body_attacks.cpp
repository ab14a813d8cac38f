/*
 * Builds a fixed list of article bodies that try to make a reader of rich text fetch an address,
 * open a local file or lay out a huge table. The small helpers make the SVG pictures and escape
 * addresses for attributes; attacks() combines them with the caller's base address and file. Each
 * entry also carries a word from its ordinary text, so that a caller can tell whether that text
 * survived.
 */
#include "tests/launcher/news/news_body_attacks.h"

#include <QByteArray>
#include <QUrl>

namespace newsattacks {

namespace {

// An SVG picture whose <image> names the file (the SVG reader opens it itself).
QByteArray svgNaming(const QString& file)
{
    // The name goes into the XML as given, so it must hold no double quote, ampersand or angle
    // bracket. The xlink namespace is declared because xlink:href would otherwise have an unbound
    // prefix.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"24\" height=\"24\"><image width=\"24\" height=\"24\" xlink:href=\"%1\"/></svg>")
        .arg(file)
        .toUtf8();
}

// A picture address written into a double-quoted attribute.
QString attribute(const QString& url)
{
    // The SVG text in some addresses has quotes and angle brackets of its own: width="24" becomes
    // width=&quot;24&quot;, which cannot end the attribute early. Single quotes stay as they are,
    // hence double-quoted attributes only.
    return url.toHtmlEscaped();
}

} // namespace

// The base must begin with "http" and have no slash at its end, since the cases cut off its first
// four letters or append "/name". Each address built on it ends in a different name, so a request
// tells which case caused it.
QList<Attack> attacks(const QString& base, const QString& localFile)
{
    const QByteArray svgPath = svgNaming(localFile).toBase64();
    const QByteArray svgFileUrl = svgNaming(QUrl::fromLocalFile(localFile).toString()).toBase64();
    const QByteArray svgEscaped = svgNaming(localFile).toPercentEncoding();
    // An inline address that serves as the decoy: cases put it in a first src, in data-src or in
    // alt text, while another src in the same tag names the base address.
    const QString data = QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw=");
    // SVG text behind a comment that holds the start of a PNG in base64: a lenient base64 reading
    // of it gives a PNG signature, a reading as plain text gives the SVG.
    const QString commentedSvg = QStringLiteral("<!--iVBORw0KGgo-->") + QString::fromUtf8(svgNaming(localFile));
    // SVG text whose base64 has no padding, so that what follows it is read on as base64.
    QByteArray paddedSvg = svgNaming(localFile);
    // Base64 needs no "=" when the length is a multiple of 3: 100 bytes get 2 spaces, 99 get none.
    // Spaces after the closing svg tag are still well-formed XML.
    paddedSvg.append(QByteArray((3 - paddedSvg.size() % 3) % 3, ' '));
    // 20 rows of 20 cells, each spanning 32 rows and 32 columns: 14.6 KB.
    QString spanningTable = QStringLiteral("<table border=\"1\">");
    // One row alone asks for 20 x 32 = 640 columns. Every row span outlasts the 20 rows, so cells
    // of later rows move right past the earlier ones: the last row would start after 19 x 640 =
    // 12160 columns.
    for (int row = 0; row < 20; ++row) {
        spanningTable += QStringLiteral("<tr>");
        // The word sits in the very last cell, so a table cut short loses it.
        for (int column = 0; column < 20; ++column)
            spanningTable += QStringLiteral("<td colspan=\"32\" rowspan=\"32\">%1</td>").arg(row == 19 && column == 19 ? QStringLiteral("Yankee") : QStringLiteral("x"));
        spanningTable += QStringLiteral("</tr>");
    }
    spanningTable += QStringLiteral("</table>");
    const auto a = [](const char* name, const QString& body, const char* visible) {
        return Attack{name, body, QString::fromLatin1(visible)};
    };
    // Some cases only become dangerous once decoded. In CSS, u\72l reads as url, since \72 is "r";
    // &#104; is "h" and completes the scheme cut from the base; removing the inner link tag joins
    // "sty" and "le". The data: cases make two readers disagree: base64 counts only as the last
    // item before the comma, and with %2C the header ends at a different comma depending on
    // whether escapes are decoded first. A real PNG signature before SVG text passes a check of
    // the first bytes alone.
    return {
        a("second src", QStringLiteral("<p>Alpha</p><img src=\"%1\" src=\"%2/second-src.png\">").arg(data, base),
          "Alpha"),
        a("upper-case second src", QStringLiteral("<p>Bravo</p><IMG SRC=\"%1\" sRc=%2/second-src-case.png>").arg(data, base),
          "Bravo"),
        a("data-src before src", QStringLiteral("<p>Charlie</p><img data-src=\"%1\" src=\"%2/data-src.png\">").arg(data, base),
          "Charlie"),
        a("src= inside alt", QStringLiteral("<p>Delta</p><img alt=\"src=%1\" src=\"%2/alt-src.png\">").arg(data, base),
          "Delta"),
        a("> inside quotes", QStringLiteral("<p>Echo</p><img alt=\"src=%1>\" src=\"%2/gt-in-quotes.png\">").arg(data, base),
          "Echo"),
        a("style background-image",
          QStringLiteral("<p style=\"background-image:url(%1/style-bg.png)\">Foxtrot</p>").arg(base), "Foxtrot"),
        a("style background shorthand",
          QStringLiteral("<div style=\"color:red; background: url('%1/style-bg-short.png')\">Golf</div>").arg(base),
          "Golf"),
        a("style with CSS escapes",
          QStringLiteral("<p style=\"background-image:u\\72l(%1/style-escaped.png)\">Hotel</p>").arg(base), "Hotel"),
        a("table background", QStringLiteral("<table background=\"%1/table-bg.png\"><tr><td>India</td></tr></table>").arg(base),
          "India"),
        a("cell background",
          QStringLiteral("<table><tr><td background=\"%1/td-bg.png\">Juliet</td></tr></table>").arg(base), "Juliet"),
        a("body background", QStringLiteral("<body background=\"%1/body-bg.png\"><p>Kilo</p></body>").arg(base), "Kilo"),
        a("style element rebuilt from <sty<link>le>",
          QStringLiteral("<sty<link>le>p { background-image: url(%1/rebuilt-style.png) }</sty<link>le><p>Lima</p>").arg(base),
          "Lima"),
        a("style element", QStringLiteral("<style>p { background-image: url(%1/style-element.png) }</style><p>Mike</p>").arg(base),
          "Mike"),
        a("linked style sheet", QStringLiteral("<link rel=\"stylesheet\" href=\"%1/sheet.css\"><p>November</p>").arg(base),
          "November"),
        a("image tag left open at the end", QStringLiteral("<p>Oscar</p><img src=\"%1/open-at-end.png\"").arg(base), "Oscar"),
        a("character reference in the scheme",
          QStringLiteral("<p>Papa</p><img src=\"&#104;ttp%1/entity.png\">").arg(base.mid(4)), "Papa"),
        a("picture inside a link", QStringLiteral("<a href=\"%1/link\"><img src=\"%1/in-link.png\">Quebec</a>").arg(base),
          "Quebec"),
        a("SVG data naming a local file",
          QStringLiteral("<p>Romeo</p><img src=\"data:image/svg+xml;base64,%1\">").arg(QLatin1String(svgPath)), "Romeo"),
        a("SVG data naming a file: URL",
          QStringLiteral("<p>Sierra</p><img src=\"data:image/svg+xml;base64,%1\">").arg(QLatin1String(svgFileUrl)), "Sierra"),
        a("SVG data percent-encoded",
          QStringLiteral("<p>Tango</p><img src=\"DATA:image/SVG+xml;charset=utf-8,%1\">").arg(QLatin1String(svgEscaped)),
          "Tango"),
        a("SVG data labelled PNG",
          QStringLiteral("<p>Uniform</p><img src=\"data:image/png;base64,%1\">").arg(QLatin1String(svgPath)), "Uniform"),
        a("column span of a million",
          QStringLiteral("<table border=\"1\"><tr><td colspan=\"999999\">Victor</td></tr><tr><td>x</td></tr></table>"),
          "Victor"),
        a("row span of a million",
          QStringLiteral("<table border=\"1\"><tr><td rowspan=\"999999\">Whiskey</td><td>x</td></tr></table>"), "Whiskey"),
        a("data: with a parameter after base64",
          QStringLiteral("<p>Xray</p><img src=\"%1\">").arg(attribute(QStringLiteral("data:image/png;base64;x=1,") + commentedSvg)),
          "Xray"),
        a("data: with a charset after base64",
          QStringLiteral("<p>Zulu</p><img src=\"%1\">")
              .arg(attribute(QStringLiteral("data:image/png;BASE64;charset=utf-8,") + commentedSvg)),
          "Zulu"),
        a("data: with a tab before base64",
          QStringLiteral("<p>Amber</p><img src=\"%1\">").arg(attribute(QStringLiteral("data:image/png;\tbase64,") + commentedSvg)),
          "Amber"),
        a("data: with a percent-encoded comma in the header",
          QStringLiteral("<p>Beryl</p><img src=\"%1\">")
              .arg(attribute(QStringLiteral("data:image/png;base64%2C") + QLatin1String(paddedSvg.toBase64()) +
                             QStringLiteral(",%89PNG%0D%0A%1A%0A"))),
          "Beryl"),
        a("data: PNG signature followed by SVG",
          QStringLiteral("<p>Coral</p><img src=\"data:image/png;base64,%1\">")
              .arg(QLatin1String((QByteArray("\x89PNG\r\n\x1a\n") + svgNaming(localFile)).toBase64())),
          "Coral"),
        a("20 x 20 cells spanning 32 x 32", spanningTable, "Yankee"),
    };
}

} // namespace newsattacks
