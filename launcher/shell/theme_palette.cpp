/*
 * Supplies the fixed look data and settles which font families are really used. Colours live in
 * one table with a light and a dark column, from which buildPalette() copies one column into a
 * map. For fonts, resolveFontFamily() registers the embedded files, then matches a preference list
 * against the families the font database knows, and falls back to the application font.
 * Registration has to come first, or an embedded family would not be found on a machine that lacks
 * it.
 */
#include "launcher/shell/theme_palette.h"

#include <QDir>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>

const QList<PaletteEntry>& paletteEntries()
{
    // Columns are key, light, dark: bgMain is "#E6EBEF" in the light theme and "#07111F" in the
    // dark one. The list is built on the first call and lives until the program ends, so the
    // returned reference stays valid.
    static const QList<PaletteEntry> entries{
        {"bgMain", "#E6EBEF", "#07111F"},
        {"bgGradientTop", "#F3F5F7", "#0A1628"},
        {"bgGradientBottom", "#D5DCE3", "#050D18"},
        {"bgPanel", "#F7F8FA", "#0D1828"},
        {"bgPanelSoft", "#EBEEF2", "#111E31"},
        {"bgCard", "#FAFBFC", "#132238"},
        {"bgCardHover", "#EEF1F5", "#172A42"},
        {"borderSoft", "#B7C0CB", "#26384F"},
        {"borderActive", "#3B9AE8", "#2F8CFF"},
        {"borderGlow", "#553B9AE8", "#442F8CFF"},
        {"textMain", "#1C2430", "#F2F6FF"},
        {"textSecondary", "#4E5B6C", "#AAB6C8"},
        {"textMuted", "#6E7B8C", "#6F7D91"},
        {"accentBlue", "#3B9AE8", "#2F8CFF"},
        {"accentGreen", "#34B86A", "#48C774"},
        {"accentPurple", "#7B61FF", "#8A6CFF"},
        {"accentWarning", "#D9A12E", "#F0B44C"},
        {"accentDanger", "#E85B68", "#FF5F6D"},
        {"overlayHover", "#E0E6EC", "#1A2D48"},
        {"overlayPressed", "#CDD5DE", "#25415F"},
        {"overlayHoverSoft", "#333B9AE8", "#991A2D48"},
        {"glassHighlight", "#22FFFFFF", "#0FFFFFFF"},
        {"textOnAccent", "#FFFFFF", "#FFFFFF"},
        {"accentHover", "#55ABF0", "#4AA5FF"},
        {"accentPressed", "#2A7FC7", "#1F6FD6"},
    };
    return entries;
}

QVariantMap buildPalette(const QString& effectiveTheme)
{
    // Any text other than exactly "light" selects the dark column, including an empty string.
    const bool light = effectiveTheme == QLatin1String("light");
    QVariantMap map;
    for (const PaletteEntry& e : paletteEntries())
        map.insert(QString::fromLatin1(e.key), QString::fromLatin1(light ? e.light : e.dark));
    return map;
}

QVariantMap buildMetrics()
{
    return QVariantMap{
        {QStringLiteral("windowRadius"), 0},    {QStringLiteral("panelRadius"), 12},
        {QStringLiteral("cardRadius"), 10},     {QStringLiteral("buttonRadius"), 8},
        {QStringLiteral("sidebarWidth"), 260},  {QStringLiteral("topBarHeight"), 88},
        {QStringLiteral("pagePadding"), 24},    {QStringLiteral("sectionSpacing"), 20},
        {QStringLiteral("cardSpacing"), 16},    {QStringLiteral("iconSize"), 24},
        {QStringLiteral("smallIconSize"), 18},  {QStringLiteral("controlHeight"), 42},
        {QStringLiteral("controlFontSize"), 14}, {QStringLiteral("controlPadding"), 12},
    };
}

QString mainFontFamilyList()
{
    return QStringLiteral("Inter, Segoe UI, Roboto");
}

QString brandFontFamilyList()
{
    return QStringLiteral("Rajdhani, Bahnschrift, \"Segoe UI\", sans-serif");
}

QString firstInstalledFamily(const QString& familyList, const QStringList& installedFamilies)
{
    QHash<QString, QString> installed;
    // Maps the case-folded name to the installed spelling, so that the caller gets the name as the
    // font database has it. Of two names that differ only in case, the later one wins.
    for (const QString& family : installedFamilies)
        installed.insert(family.toCaseFolded(), family);
    // List order is preference order. With only "segoe ui" and "Roboto" installed, "Inter, Segoe
    // UI, Roboto" fails on Inter and returns "segoe ui".
    for (const QString& part : familyList.split(QLatin1Char(','))) {
        QString name = part.trimmed();
        // Quotes are removed only as a matching pair. The size test comes first because front()
        // and back() need a non-empty string, and because a lone quote would otherwise count as
        // both ends.
        if (name.size() >= 2 && (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\''))
            && name.back() == name.front())
            name = name.mid(1, name.size() - 2).trimmed();
        if (auto it = installed.constFind(name.toCaseFolded()); it != installed.cend())
            return it.value();
    }
    return {};
}

void registerEmbeddedFonts()
{
    // Shared by all calls, since both the main and the brand list are resolved through here and
    // adding a file again would register it a second time.
    static QSet<QString> added;
    const QDir fonts(QStringLiteral(":/assets/launcher/fonts"));
    const QStringList files =
        fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString path = fonts.filePath(file);
        if (added.contains(path))
            continue;
        // Marked before loading and whatever the outcome, so a file is tried once per process.
        added.insert(path);
        QFontDatabase::addApplicationFont(path);
    }
}

QString resolveFontFamily(const QString& familyList)
{
    registerEmbeddedFonts();
    const QString family = firstInstalledFamily(familyList, QFontDatabase::families());
    return family.isEmpty() ? QGuiApplication::font().family() : family;
}

void useAsDefaultFontFamily(const QString& family)
{
    // QML Text items draw in the application's font, not in the window's: only a new default
    // puts every text in the interface family.
    if (family.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Starts from a copy of the current default, so only the family changes while size and style
    // are kept.
    QFont font = QGuiApplication::font();
    if (font.family() == family)
        return;
    font.setFamily(family);
    QGuiApplication::setFont(font);
}
