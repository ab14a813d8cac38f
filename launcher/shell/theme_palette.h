#pragma once
// The launcher's visual vocabulary: the light and dark palettes, the fixed layout metrics and the
// font family preference lists that every QML page binds to through ThemeManager.
#include <QString>
#include <QStringList>
#include <QVariantMap>

struct PaletteEntry {
    const char* key;
    const char* light;
    const char* dark;
};

// The 25 palette entries in build order (also the order of ThemeManager's colour properties).
const QList<PaletteEntry>& paletteEntries();
// Key -> colour string (#RRGGBB or #AARRGGBB) of the light palette when theme is exactly
// "light", else of the dark one.
QVariantMap buildPalette(const QString& effectiveTheme);

// The 14 layout metrics in device-independent pixels; the same in both themes.
QVariantMap buildMetrics();

// Preference lists as the design states them.
QString mainFontFamilyList();   // "Inter, Segoe UI, Roboto"
QString brandFontFamilyList();  // "Rajdhani, Bahnschrift, \"Segoe UI\", sans-serif"

// Qt 6.4 takes a comma list as one family name, so the first installed family of a list is
// chosen here. Names are compared without case after trimming blanks and quotes. Empty when none
// of the families is installed.
QString firstInstalledFamily(const QString& familyList, const QStringList& installedFamilies);

// Makes the embedded font files (":/assets/launcher/fonts/*.ttf|otf") known to the font database.
// Safe to call more than once; each file is added only once per process.
void registerEmbeddedFonts();

// firstInstalledFamily() over the font database (after registerEmbeddedFonts()); when nothing of
// the list is installed, the default family of the application font.
QString resolveFontFamily(const QString& familyList);

// Makes `family` the family of the application's default font (kept size and style), so that
// every text without a family of its own uses it. Does nothing without a GUI application.
void useAsDefaultFontFamily(const QString& family);
