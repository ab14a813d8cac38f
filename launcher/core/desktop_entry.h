#pragma once
// Freedesktop ".desktop" entries: the Linux form of program shortcuts and of the autostart
// registration. Writing quotes the command line so that any folder name (blanks, quotes, '%',
// backslashes, non-ASCII letters) survives a round trip through the file; reading gives back the
// program, its arguments, the working folder and the label.
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <optional>

struct DesktopEntry {
    QString name;          // Name= (the label shown to the user)
    QString comment;       // Comment= (omitted when empty)
    QString program;       // first word of Exec= (always quoted when written)
    QStringList arguments; // further words of Exec=
    QString workingDir;    // Path= (omitted when empty)
    QString icon;          // Icon= (omitted when empty)
    QString type = QStringLiteral("Application"); // Type=
};

// One Exec= argument, quoted when needed (always when forceQuotes), with every '%' doubled.
// The result still needs desktopEntryEscapeValue before it goes into the file.
QString desktopEntryQuoteArgument(const QString& argument, bool forceQuotes = false);

// The Exec= command line of the entry (program quoted, arguments quoted where needed), before
// the value escapes.
QString desktopEntryCommandLine(const QString& program, const QStringList& arguments);

// The escapes of a string value: backslash, newline, tab, carriage return and a leading blank.
// Other control characters cannot be stored and are dropped.
QString desktopEntryEscapeValue(const QString& value);
QString desktopEntryUnescapeValue(const QString& raw);

// Splits an Exec= value (already unescaped) into words. Field codes (%f, %U, ...) are dropped,
// "%%" becomes '%'. Empty on an unterminated quote or an empty command.
std::optional<QStringList> desktopEntrySplitCommandLine(const QString& exec);

// The complete file text ("[Desktop Entry]" group, UTF-8 when encoded). Empty when the program is
// empty or the program or working folder holds a control character a file name cannot keep here.
QString desktopEntryText(const DesktopEntry& entry);

// Parses the "[Desktop Entry]" group. Empty when there is no such group, no usable Exec= line
// (for Type=Application) or the text is not an entry at all.
std::optional<DesktopEntry> parseDesktopEntry(const QString& text);

// Reads and parses a file (at most 64 KiB are accepted: an entry is a few hundred bytes).
std::optional<DesktopEntry> readDesktopEntry(const QString& path);

// Writes the entry atomically (temporary file in the same folder, then rename), creating the
// folder when missing, and sets the permissions. False with a reason in *error on failure; an
// existing file is then left as it was.
bool writeDesktopEntry(const QString& path, const DesktopEntry& entry,
                       QFileDevice::Permissions permissions, QString* error = nullptr);
