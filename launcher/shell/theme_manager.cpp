/*
 * Keeps the theme, language and window state in memory, writes it to the settings file and turns
 * the theme into colours. Each setter follows one path: compare with the current value, store,
 * save, then signal, so a listener that reads back already sees the new state. The theme takes two
 * steps that must stay in order: updateEffectiveTheme() reduces the mode to "dark" or "light",
 * then rebuildPalette() looks up the colours for it. Construction fills metrics, fonts and
 * defaults first and reads the saved settings last, so that saved values win.
 */
#include "launcher/shell/theme_manager.h"

#include "launcher/core/json_file.h"
#include "launcher/core/product_identity.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/shell/color_scheme_source.h"
#include "launcher/shell/language_rules.h"
#include "launcher/shell/theme_palette.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// An integer stored in JSON; 0 for anything else (text, fractions, out of range).
int jsonInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The range test must come before the cast, because converting an out-of-range double to int
    // is undefined. 12.5 fails the trunc test, 3000000000 fails the range test, and both give 0.
    if (std::trunc(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

} // namespace

ThemeManager::ThemeManager(QObject* parent)
    : ThemeManager(nullptr, parent)
{
}

ThemeManager::ThemeManager(ColorSchemeSource* colorSource, QObject* parent)
    : QObject(parent)
    , colorSource_(colorSource)
{
    // A source created here is a child of this object and is deleted with it; one passed in stays
    // with the caller.
    if (!colorSource_)
        colorSource_ = new DesktopColorSchemeSource(this);
    metrics_ = buildMetrics();
    fontFamily_ = resolveFontFamily(mainFontFamilyList());
    // Done before the brand family is resolved: when no brand font is installed,
    // resolveFontFamily() falls back to the application font, which by now carries the main
    // family.
    useAsDefaultFontFamily(fontFamily_);
    brandFontFamily_ = resolveFontFamily(brandFontFamilyList());
    rebuildPalette();
    connect(colorSource_, &ColorSchemeSource::colorSchemeChanged, this, &ThemeManager::onSystemColorSchemeChanged);
    // The system language is only a starting value; loadFromSettings() replaces it when the file
    // names a language.
    uiLanguage_ = systemUiLanguage();
    loadFromSettings();
}

void ThemeManager::updateEffectiveTheme()
{
    if (themeMode_ == QLatin1String("dark") || themeMode_ == QLatin1String("light")) {
        effectiveTheme_ = themeMode_;
        return;
    }
    effectiveTheme_ = colorSource_->colorScheme() == SystemColorScheme::Dark ? QStringLiteral("dark")
                                                                             : QStringLiteral("light");
}

void ThemeManager::rebuildPalette()
{
    // The map is replaced before the signal goes out, so bindings that re-read a colour get the
    // new theme.
    colors_ = buildPalette(effectiveTheme_);
    Q_EMIT colorsChanged();
}

void ThemeManager::setThemeMode(const QString& mode)
{
    QString value = mode;
    if (value != QLatin1String("system") && value != QLatin1String("dark") && value != QLatin1String("light"))
        value = QStringLiteral("system");
    if (value == themeMode_)
        return;
    // Remembered because a new mode need not change the look: going from "system" to "dark" on a
    // dark desktop emits themeModeChanged but not effectiveThemeChanged.
    const QString oldEffective = effectiveTheme_;
    themeMode_ = value;
    updateEffectiveTheme();
    rebuildPalette();
    saveSettings();
    Q_EMIT themeModeChanged();
    if (effectiveTheme_ != oldEffective)
        Q_EMIT effectiveThemeChanged();
}

void ThemeManager::onSystemColorSchemeChanged()
{
    // An explicit "dark" or "light" outranks the desktop, so its changes are ignored here. Nothing
    // is saved either, since the mode itself stays "system".
    if (themeMode_ != QLatin1String("system"))
        return;
    const QString oldEffective = effectiveTheme_;
    updateEffectiveTheme();
    if (effectiveTheme_ == oldEffective)
        return;
    rebuildPalette();
    Q_EMIT effectiveThemeChanged();
    Q_EMIT colorsChanged();
}

void ThemeManager::setUiLanguage(const QString& code)
{
    // Compared after normalizing, so another spelling of the current language causes no save and
    // no signal.
    const QString normalized = normalizeUiLanguage(code);
    if (normalized == uiLanguage_)
        return;
    uiLanguage_ = normalized;
    saveSettings();
    Q_EMIT uiLanguageChanged();
}

void ThemeManager::setWindowMaximized(bool maximized)
{
    if (maximized == windowMaximized_)
        return;
    windowMaximized_ = maximized;
    saveSettings();
    Q_EMIT windowMaximizedChanged();
}

QVariantMap ThemeManager::windowedGeometry() const
{
    return QVariantMap{{QStringLiteral("x"), windowX_},
                       {QStringLiteral("y"), windowY_},
                       {QStringLiteral("width"), windowWidth_},
                       {QStringLiteral("height"), windowHeight_}};
}

void ThemeManager::setWindowedGeometry(int x, int y, int width, int height)
{
    // A size without area is refused and the last usable geometry stays. Negative x and y are
    // accepted, as on a screen left of or above the primary one.
    if (width <= 0 || height <= 0)
        return;
    if (x == windowX_ && y == windowY_ && width == windowWidth_ && height == windowHeight_)
        return;
    windowX_ = x;
    windowY_ = y;
    windowWidth_ = width;
    windowHeight_ = height;
    saveSettings();
    Q_EMIT windowedGeometryChanged();
}

void ThemeManager::loadFromSettings()
{
    QJsonObject settings;
    // Without readable settings the values in memory stay as they are, and only the derived theme
    // and palette are computed.
    if (!readJsonObject(settingsFilePath(), &settings)) {
        updateEffectiveTheme();
        rebuildPalette();
        Q_EMIT uiLanguageChanged();
        Q_EMIT windowMaximizedChanged();
        Q_EMIT windowedGeometryChanged();
        return;
    }

    if (const QString mode = settings.value(QStringLiteral("themeMode")).toString(); !mode.isEmpty())
        themeMode_ = mode;
    if (const QString language = settings.value(QStringLiteral("language")).toString(); !language.isEmpty())
        uiLanguage_ = normalizeUiLanguage(language);
    // A missing key keeps the current value, while a key holding something other than a boolean
    // counts as false.
    if (settings.contains(QStringLiteral("windowMaximized")))
        windowMaximized_ = settings.value(QStringLiteral("windowMaximized")).toBool(false);
    const int width = jsonInt(settings.value(QStringLiteral("windowWidth")));
    const int height = jsonInt(settings.value(QStringLiteral("windowHeight")));
    // Geometry is taken whole or not at all: width 1280 with height 0 leaves all four fields
    // untouched. Position alone cannot be checked this way, because 0 is a valid coordinate.
    if (width > 0 && height > 0) {
        windowX_ = jsonInt(settings.value(QStringLiteral("windowX")));
        windowY_ = jsonInt(settings.value(QStringLiteral("windowY")));
        windowWidth_ = width;
        windowHeight_ = height;
    }

    updateEffectiveTheme();
    rebuildPalette();
    Q_EMIT themeModeChanged();
    Q_EMIT uiLanguageChanged();
    Q_EMIT windowMaximizedChanged();
    Q_EMIT windowedGeometryChanged();
    Q_EMIT colorsChanged();
}

void ThemeManager::saveSettings()
{
    // A failed save keeps the values in memory; the next change writes them again.
    updateSettings([this](QJsonObject& settings) {
        settings.insert(QStringLiteral("themeMode"), themeMode_);
        settings.insert(QStringLiteral("language"), uiLanguage_);
        settings.insert(QStringLiteral("windowMaximized"), windowMaximized_);
        // Until a real size is known the four geometry keys are not written, so the file does not
        // receive a 0 by 0 window.
        if (windowWidth_ > 0 && windowHeight_ > 0) {
            settings.insert(QStringLiteral("windowX"), windowX_);
            settings.insert(QStringLiteral("windowY"), windowY_);
            settings.insert(QStringLiteral("windowWidth"), windowWidth_);
            settings.insert(QStringLiteral("windowHeight"), windowHeight_);
        }
    });
}

QColor ThemeManager::colorFor(const QString& key) const
{
    // An unknown key gives an invalid QColor. Eight-digit strings carry alpha first: "#553B9AE8"
    // is the colour 3B9AE8 with alpha 0x55, 85 of 255.
    const auto it = colors_.constFind(key);
    return it == colors_.cend() ? QColor() : QColor::fromString(it.value().toString());
}

int ThemeManager::metricFor(const QString& key) const
{
    return metrics_.value(key).toInt();
}

QColor ThemeManager::accentColor(const QString& name) const
{
    // Names match exactly, so "Green" gives blue like any other unknown name.
    if (name == QLatin1String("green"))
        return accentGreen();
    if (name == QLatin1String("purple"))
        return accentPurple();
    return accentBlue();
}

QString ThemeManager::productKey(const QVariant& productId) const
{
    QString key;
    const int type = productId.metaType().id();
    // Only int and unsigned values go through the number lookup; everything else is looked up by
    // its text, so a double 3.0 is looked up as "3".
    if (type == QMetaType::Int || type == QMetaType::UInt)
        key = productKeyForNumber(productId.toInt());
    else
        key = canonicalProductKey(productId.toString());
    return key.isEmpty() ? QStringLiteral("human") : key;
}

QColor ThemeManager::productAccent(const QVariant& productId) const
{
    const QString key = productKey(productId);
    if (key == QLatin1String("dog"))
        return accentGreen();
    if (key == QLatin1String("horse"))
        return accentPurple();
    return accentBlue();
}

QColor ThemeManager::withAlpha(const QColor& color, double alpha) const
{
    QColor c = color;
    // Replaces the alpha rather than multiplying it: 0.5 on a colour that is already translucent
    // gives 0.5. The range is 0 to 1.
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}
