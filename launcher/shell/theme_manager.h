/*
 * Gives QML one object to bind its whole look to. Colours and metrics sit in two maps keyed by
 * name, and every typed accessor is a lookup in one of them, so the maps are the single source of
 * values. Colours change at run time and share the colorsChanged signal; metrics and font families
 * are settled in the constructor, which is why their single properties are CONSTANT. User choices
 * enter through setters that save at once, while the effective theme has no setter because it is
 * derived from the mode and the desktop's scheme.
 */
#pragma once
// The launcher's appearance settings (theme mode, effective theme, UI language, main window
// geometry), kept in settings.json, plus the palette, metrics and fonts that QML binds to.
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class ColorSchemeSource;

// A new colour needs three matching parts: a row in paletteEntries(), an accessor that looks up
// the same key, and a Q_PROPERTY with colorsChanged as its notifier. A new metric needs the same
// with buildMetrics() and CONSTANT.
class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QString effectiveTheme READ effectiveTheme NOTIFY effectiveThemeChanged)
    Q_PROPERTY(QString uiLanguage READ uiLanguage WRITE setUiLanguage NOTIFY uiLanguageChanged)
    Q_PROPERTY(bool windowMaximized READ windowMaximized WRITE setWindowMaximized NOTIFY windowMaximizedChanged)
    Q_PROPERTY(QVariantMap windowedGeometry READ windowedGeometry NOTIFY windowedGeometryChanged)
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY colorsChanged)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY colorsChanged)
    Q_PROPERTY(QColor bgMain READ bgMain NOTIFY colorsChanged)
    Q_PROPERTY(QColor bgGradientTop READ bgGradientTop NOTIFY colorsChanged)
    Q_PROPERTY(QColor bgGradientBottom READ bgGradientBottom NOTIFY colorsChanged)
    Q_PROPERTY(QColor bgPanel READ bgPanel NOTIFY colorsChanged)
    Q_PROPERTY(QColor bgPanelSoft READ bgPanelSoft NOTIFY colorsChanged)
    Q_PROPERTY(QColor bgCard READ bgCard NOTIFY colorsChanged)
    Q_PROPERTY(QColor bgCardHover READ bgCardHover NOTIFY colorsChanged)
    Q_PROPERTY(QColor borderSoft READ borderSoft NOTIFY colorsChanged)
    Q_PROPERTY(QColor borderActive READ borderActive NOTIFY colorsChanged)
    Q_PROPERTY(QColor borderGlow READ borderGlow NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMain READ textMain NOTIFY colorsChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentBlue READ accentBlue NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentGreen READ accentGreen NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentPurple READ accentPurple NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentWarning READ accentWarning NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentDanger READ accentDanger NOTIFY colorsChanged)
    Q_PROPERTY(QColor overlayHover READ overlayHover NOTIFY colorsChanged)
    Q_PROPERTY(QColor overlayPressed READ overlayPressed NOTIFY colorsChanged)
    Q_PROPERTY(QColor overlayHoverSoft READ overlayHoverSoft NOTIFY colorsChanged)
    Q_PROPERTY(QColor glassHighlight READ glassHighlight NOTIFY colorsChanged)
    Q_PROPERTY(QColor textOnAccent READ textOnAccent NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentPressed READ accentPressed NOTIFY colorsChanged)
    Q_PROPERTY(int windowRadius READ windowRadius CONSTANT)
    Q_PROPERTY(int panelRadius READ panelRadius CONSTANT)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    Q_PROPERTY(int buttonRadius READ buttonRadius CONSTANT)
    Q_PROPERTY(int sidebarWidth READ sidebarWidth CONSTANT)
    Q_PROPERTY(int topBarHeight READ topBarHeight CONSTANT)
    Q_PROPERTY(int pagePadding READ pagePadding CONSTANT)
    Q_PROPERTY(int sectionSpacing READ sectionSpacing CONSTANT)
    Q_PROPERTY(int cardSpacing READ cardSpacing CONSTANT)
    Q_PROPERTY(int iconSize READ iconSize CONSTANT)
    Q_PROPERTY(int smallIconSize READ smallIconSize CONSTANT)
    Q_PROPERTY(int controlHeight READ controlHeight CONSTANT)
    Q_PROPERTY(int controlFontSize READ controlFontSize CONSTANT)
    Q_PROPERTY(int controlPadding READ controlPadding CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString brandFontFamily READ brandFontFamily CONSTANT)

public:
    // Follows the desktop's colour scheme (portal, then palette) in "system" mode.
    explicit ThemeManager(QObject* parent = nullptr);
    // Follows the given source instead (not owned; must outlive this object).
    ThemeManager(ColorSchemeSource* colorSource, QObject* parent);

    QString themeMode() const { return themeMode_; }
    // "system", "dark" or "light" (exact); anything else becomes "system".
    void setThemeMode(const QString& mode);
    // Either "dark" or "light", even while themeMode() is "system"; the palette is chosen by this
    // value, not by the mode.
    QString effectiveTheme() const { return effectiveTheme_; }
    QString uiLanguage() const { return uiLanguage_; }
    // The code is normalized before it is compared and stored, so uiLanguage() may return a
    // different spelling from the one passed in.
    void setUiLanguage(const QString& code);
    bool windowMaximized() const { return windowMaximized_; }
    void setWindowMaximized(bool maximized);
    // A map with the keys x, y, width and height. Width and height of 0 mean that no geometry has
    // been stored yet, so a reader should test them before using x and y.
    QVariantMap windowedGeometry() const;
    // The values are colour strings, not QColor objects; the single accessors below do the
    // parsing.
    QVariantMap colors() const { return colors_; }
    QVariantMap metrics() const { return metrics_; }
    // The one family picked from the preference list, not the list itself.
    QString fontFamily() const { return fontFamily_; }
    QString brandFontFamily() const { return brandFontFamily_; }

    // The key text must equal a palette key letter for letter. A misspelled one still compiles and
    // shows up only as an invalid colour at run time.
    QColor bgMain() const { return colorFor(QStringLiteral("bgMain")); }
    QColor bgGradientTop() const { return colorFor(QStringLiteral("bgGradientTop")); }
    QColor bgGradientBottom() const { return colorFor(QStringLiteral("bgGradientBottom")); }
    QColor bgPanel() const { return colorFor(QStringLiteral("bgPanel")); }
    QColor bgPanelSoft() const { return colorFor(QStringLiteral("bgPanelSoft")); }
    QColor bgCard() const { return colorFor(QStringLiteral("bgCard")); }
    QColor bgCardHover() const { return colorFor(QStringLiteral("bgCardHover")); }
    QColor borderSoft() const { return colorFor(QStringLiteral("borderSoft")); }
    QColor borderActive() const { return colorFor(QStringLiteral("borderActive")); }
    QColor borderGlow() const { return colorFor(QStringLiteral("borderGlow")); }
    QColor textMain() const { return colorFor(QStringLiteral("textMain")); }
    QColor textSecondary() const { return colorFor(QStringLiteral("textSecondary")); }
    QColor textMuted() const { return colorFor(QStringLiteral("textMuted")); }
    // This and the next two also serve accentColor() and productAccent(), so changing their
    // palette rows recolours products as well.
    QColor accentBlue() const { return colorFor(QStringLiteral("accentBlue")); }
    QColor accentGreen() const { return colorFor(QStringLiteral("accentGreen")); }
    QColor accentPurple() const { return colorFor(QStringLiteral("accentPurple")); }
    QColor accentWarning() const { return colorFor(QStringLiteral("accentWarning")); }
    QColor accentDanger() const { return colorFor(QStringLiteral("accentDanger")); }
    QColor overlayHover() const { return colorFor(QStringLiteral("overlayHover")); }
    QColor overlayPressed() const { return colorFor(QStringLiteral("overlayPressed")); }
    QColor overlayHoverSoft() const { return colorFor(QStringLiteral("overlayHoverSoft")); }
    QColor glassHighlight() const { return colorFor(QStringLiteral("glassHighlight")); }
    QColor textOnAccent() const { return colorFor(QStringLiteral("textOnAccent")); }
    QColor accentHover() const { return colorFor(QStringLiteral("accentHover")); }
    QColor accentPressed() const { return colorFor(QStringLiteral("accentPressed")); }
    // A misspelled metric key reads as 0, which looks the same as the real value 0 of
    // windowRadius.
    int windowRadius() const { return metricFor(QStringLiteral("windowRadius")); }
    int panelRadius() const { return metricFor(QStringLiteral("panelRadius")); }
    int cardRadius() const { return metricFor(QStringLiteral("cardRadius")); }
    int buttonRadius() const { return metricFor(QStringLiteral("buttonRadius")); }
    int sidebarWidth() const { return metricFor(QStringLiteral("sidebarWidth")); }
    int topBarHeight() const { return metricFor(QStringLiteral("topBarHeight")); }
    int pagePadding() const { return metricFor(QStringLiteral("pagePadding")); }
    int sectionSpacing() const { return metricFor(QStringLiteral("sectionSpacing")); }
    int cardSpacing() const { return metricFor(QStringLiteral("cardSpacing")); }
    int iconSize() const { return metricFor(QStringLiteral("iconSize")); }
    int smallIconSize() const { return metricFor(QStringLiteral("smallIconSize")); }
    int controlHeight() const { return metricFor(QStringLiteral("controlHeight")); }
    int controlFontSize() const { return metricFor(QStringLiteral("controlFontSize")); }
    int controlPadding() const { return metricFor(QStringLiteral("controlPadding")); }

    // Takes all four numbers in one call, so that a move with a resize costs one save and one
    // signal, and no listener sees a half-updated rectangle.
    Q_INVOKABLE void setWindowedGeometry(int x, int y, int width, int height);
    Q_INVOKABLE QColor accentColor(const QString& name) const;
    // Goes through productKey() first, so a number and a text that stand for the same product get
    // the same colour.
    Q_INVOKABLE QColor productAccent(const QVariant& productId) const;
    // The result is never empty: an id that yields no key becomes "human".
    Q_INVOKABLE QString productKey(const QVariant& productId) const;
    Q_INVOKABLE QColor withAlpha(const QColor& color, double alpha) const;
    // Runs in the constructor and can be called again from QML; values found in the file then
    // replace those in memory.
    Q_INVOKABLE void loadFromSettings();
    // Writes the full set of values each time, whichever one changed. The setters call it
    // themselves.
    Q_INVOKABLE void saveSettings();

Q_SIGNALS:
    void themeModeChanged();
    void effectiveThemeChanged();
    void uiLanguageChanged();
    void windowMaximizedChanged();
    void windowedGeometryChanged();
    // Sent by each palette rebuild, even when the colours come out the same, for example when the
    // mode goes from "system" to "dark" on a dark desktop.
    void colorsChanged();

public Q_SLOTS:
    // Connected to the colour source. It has an effect only in "system" mode, and only when the
    // scheme really flips the effective theme.
    void onSystemColorSchemeChanged();

private:
    // Must run before rebuildPalette() whenever the mode or the desktop scheme changes, or the
    // palette is built for the old theme.
    void updateEffectiveTheme();
    void rebuildPalette();
    QColor colorFor(const QString& key) const;
    int metricFor(const QString& key) const;

    // Set for the whole life of the object, since the constructor creates a source when it gets
    // none. Ownership differs between the two cases, so it must not be deleted by hand.
    ColorSchemeSource* colorSource_ = nullptr;
    QString themeMode_ = QStringLiteral("system");
    // The constructor builds a first palette from this default before the settings are read, so
    // the colour map is filled from the start.
    QString effectiveTheme_ = QStringLiteral("dark");
    // Overwritten by the system language during construction, before the settings are applied.
    QString uiLanguage_ = QStringLiteral("en");
    bool windowMaximized_ = false;
    // The last accepted windowed rectangle, separate from windowMaximized_, so maximizing does not
    // overwrite the size to go back to.
    int windowX_ = 0;
    int windowY_ = 0;
    int windowWidth_ = 0;
    int windowHeight_ = 0;
    // Replaced as a whole by rebuildPalette() and not edited entry by entry, so it does not mix
    // the two themes.
    QVariantMap colors_;
    QVariantMap metrics_;
    QString fontFamily_;
    QString brandFontFamily_;
};
