/*
 * Converts between a DesktopEntry and the text of a .desktop file, and carries that text to and
 * from disk. The command line passes through two layers: writing quotes each argument and then
 * escapes the whole line as a string value, while reading undoes the escapes first and splits into
 * words second. This order has to stay mirrored, because both layers use the backslash. An empty
 * text or an empty optional tells the caller that no usable entry came out.
 */
#include "launcher/core/desktop_entry.h"

#include "launcher/core/regular_file_read.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr qint64 kMaxEntryBytes = 64 * 1024;

// Characters that force an Exec= argument into quotes.
bool isReservedInExec(QChar c)
{
    // '%' is absent because doubling it works without quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Control characters that the value escapes (\n, \t, \r) cannot carry.
bool isUnstorableControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\n' && u != u'\t' && u != u'\r') || u == 0x7f;
}

// Lets desktopEntryText refuse such a text: dropping the character would leave a path that names
// another file.
bool hasUnstorableControl(const QString& s)
{
    for (QChar c : s)
        if (isUnstorableControl(c))
            return true;
    return false;
}

// Label-like values are single lines: line breaks and other control characters become blanks.
QString singleLine(const QString& s)
{
    // Replaces one character by one blank, so "a\nb" becomes "a b" and a label cannot start a new
    // line in the file.
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        out.append(c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(u' ') : c);
    return out;
}

} // namespace

// Example: the argument a "b" 5% holds blanks and quotes, so it becomes "a \"b\" 5%%".
QString desktopEntryQuoteArgument(const QString& argument, bool forceQuotes)
{
    // An empty argument needs its quotes, otherwise it would vanish between two blanks when the
    // line is split.
    bool quote = forceQuotes || argument.isEmpty();
    for (QChar c : argument)
        if (isReservedInExec(c))
            quote = true;

    QString out;
    out.reserve(argument.size() + 8);
    if (quote)
        out.append(u'"');
    for (QChar c : argument) {
        // These four characters are also in the reserved list, so an argument containing one is
        // always quoted and the backslash never appears outside quotes.
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out.append(u'\\');
        if (c == u'%')
            out.append(u'%'); // a literal percent sign is written twice
        out.append(c);
    }
    if (quote)
        out.append(u'"');
    return out;
}

QString desktopEntryCommandLine(const QString& program, const QStringList& arguments)
{
    // With the program /opt/app and the arguments -x and my file, the line reads "/opt/app" -x "my
    // file".
    QString line = desktopEntryQuoteArgument(program, true);
    for (const QString& arg : arguments) {
        line.append(u' ');
        line.append(desktopEntryQuoteArgument(arg));
    }
    return line;
}

QString desktopEntryEscapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    // Walks by index because a blank is escaped only at position 0: " a b" becomes "\sa b". A '$'
    // that quoting turned into "\$" has its backslash doubled here.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            out.append(QStringLiteral("\\\\"));
        else if (c == u'\n')
            out.append(QStringLiteral("\\n"));
        else if (c == u'\t')
            out.append(QStringLiteral("\\t"));
        else if (c == u'\r')
            out.append(QStringLiteral("\\r"));
        else if (c == u' ' && i == 0)
            out.append(QStringLiteral("\\s")); // a leading blank would be stripped when read
        else if (isUnstorableControl(c))
            continue;
        else
            out.append(c);
    }
    return out;
}

QString desktopEntryUnescapeValue(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (c != u'\\' || i + 1 >= raw.size()) {
            out.append(c);
            continue;
        }
        const QChar n = raw.at(i + 1);
        switch (n.unicode()) {
        case u's': out.append(u' '); ++i; break;
        case u'n': out.append(u'\n'); ++i; break;
        case u't': out.append(u'\t'); ++i; break;
        case u'r': out.append(u'\r'); ++i; break;
        case u'\\': out.append(u'\\'); ++i; break;
        // Only the backslash is taken here; the character after it follows in the next round, so
        // "\q" stays "\q".
        default: out.append(c); break; // unknown escape: kept as written
        }
    }
    return out;
}

// Example: "a b" %U c%% gives the two words a b and c%.
std::optional<QStringList> desktopEntrySplitCommandLine(const QString& exec)
{
    QStringList words;
    QString word;
    // Kept apart from the word's text so that a pair of quotes with nothing between them still
    // counts as an empty argument.
    bool inWord = false;
    bool inQuotes = false;

    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Handled before the quotes, so "%%" and field codes are treated alike inside and outside
        // them.
        if (c == u'%') {
            if (i + 1 < exec.size()) {
                const QChar n = exec.at(i + 1);
                if (n == u'%') {
                    word.append(u'%');
                    inWord = true;
                    ++i;
                    continue;
                }
                // inWord stays unchanged, so a field code standing alone adds no empty argument. A
                // '%' before anything but a letter or another '%' is kept as text.
                if (n.isLetter()) {
                    ++i; // a field code: the launcher passes no files or URLs
                    continue;
                }
            }
            word.append(c);
            inWord = true;
            continue;
        }
        if (inQuotes) {
            if (c == u'"') {
                // The closing quote does not end the word; only a blank, tab or newline does, so
                // "a"b is the single word ab.
                inQuotes = false;
            } else if (c == u'\\' && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                word.append(exec.at(++i));
            } else {
                // Inside quotes a backslash before any other character is ordinary text and stays.
                word.append(c);
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else if (c == u'"') {
            inQuotes = true;
            inWord = true;
        } else if (c == u'\\' && i + 1 < exec.size()) {
            // Outside quotes a backslash makes whatever follows literal, including a blank.
            word.append(exec.at(++i));
            inWord = true;
        } else {
            word.append(c);
            inWord = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    // The last word has no separator after it and is added here.
    if (inWord)
        words.append(word);
    // An empty first word would mean no program. Empty words further on are valid arguments.
    if (words.isEmpty() || words.first().isEmpty())
        return std::nullopt;
    return words;
}

QString desktopEntryText(const DesktopEntry& entry)
{
    // Checked before anything is built, so the caller gets either a complete text or none.
    if (entry.program.isEmpty() || hasUnstorableControl(entry.program)
        || hasUnstorableControl(entry.workingDir))
        return {};
    // An argument with a lost character would mean something else to the program, so the entry is
    // refused as a whole.
    for (const QString& arg : entry.arguments)
        if (hasUnstorableControl(arg))
            return {};

    QString text = QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=") + desktopEntryEscapeValue(singleLine(entry.type)) + u'\n';
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=") + desktopEntryEscapeValue(singleLine(entry.name)) + u'\n';
    if (!entry.comment.isEmpty())
        text += QStringLiteral("Comment=") + desktopEntryEscapeValue(singleLine(entry.comment)) + u'\n';
    text += QStringLiteral("Exec=")
        + desktopEntryEscapeValue(desktopEntryCommandLine(entry.program, entry.arguments)) + u'\n';
    // Not passed through singleLine as the labels are: a line break can be part of a folder name
    // and survives as "\n".
    if (!entry.workingDir.isEmpty())
        text += QStringLiteral("Path=") + desktopEntryEscapeValue(entry.workingDir) + u'\n';
    if (!entry.icon.isEmpty())
        text += QStringLiteral("Icon=") + desktopEntryEscapeValue(singleLine(entry.icon)) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    return text;
}

std::optional<DesktopEntry> parseDesktopEntry(const QString& text)
{
    DesktopEntry entry;
    // The struct starts out as "Application". Left in place, that would make the Type= line look
    // already read, and a link would be taken for a program.
    entry.type.clear();
    bool inMainGroup = false;
    bool sawMainGroup = false;
    QString exec;
    // A separate flag, so that even an empty first Exec= line is the one that counts; a later one
    // does not replace it.
    bool hasExec = false;

    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (inMainGroup)
                break; // only the first "[Desktop Entry]" group counts
            // Groups ahead of the main one leave this false, and their lines are skipped.
            inMainGroup = trimmed == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        // Splits at the first '=', so a value may contain more of them. Lines without '=' or
        // without a key are ignored.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString raw = line.mid(eq + 1);
        // Stripped before unescaping, so that a leading blank written as "\s" survives. Trailing
        // blanks stay part of the value.
        while (!raw.isEmpty() && (raw.front() == u' ' || raw.front() == u'\t'))
            raw.remove(0, 1);
        const QString value = desktopEntryUnescapeValue(raw);
        // The first occurrence of a key wins; localised variants (Name[de]) are not ours.
        if (key == QLatin1String("Name") && entry.name.isEmpty())
            entry.name = value;
        else if (key == QLatin1String("Comment") && entry.comment.isEmpty())
            entry.comment = value;
        else if (key == QLatin1String("Exec") && !hasExec) {
            exec = value;
            hasExec = true;
        } else if (key == QLatin1String("Path") && entry.workingDir.isEmpty())
            entry.workingDir = value;
        else if (key == QLatin1String("Icon") && entry.icon.isEmpty())
            entry.icon = value;
        else if (key == QLatin1String("Type") && entry.type.isEmpty())
            entry.type = value;
    }
    if (!sawMainGroup)
        return std::nullopt;
    // A missing Type= counts as a program, which then requires an Exec= line below.
    if (entry.type.isEmpty())
        entry.type = QStringLiteral("Application");
    if (entry.type != QLatin1String("Application"))
        return entry; // links and folders start no program
    if (!hasExec)
        return std::nullopt;
    const auto words = desktopEntrySplitCommandLine(exec);
    if (!words)
        return std::nullopt;
    // A successful split holds at least one word, and the first is not empty.
    entry.program = words->first();
    entry.arguments = words->mid(1);
    return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const QString& path)
{
    // Shortcut folders are the user's: a FIFO there is refused at the open, without waiting.
    const RegularFileRead read = readRegularFileBounded(path, kMaxEntryBytes);
    if (read.status != RegularFileRead::Status::Ok)
        return std::nullopt;
    return parseDesktopEntry(QString::fromUtf8(read.bytes));
}

bool writeDesktopEntry(const QString& path, const DesktopEntry& entry,
                       QFileDevice::Permissions permissions, QString* error)
{
    // Stores the reason if the caller asked for one and returns false, so each failure below is a
    // single return.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString text = desktopEntryText(entry);
    if (text.isEmpty())
        return fail(QStringLiteral("entry has no program or holds control characters"));

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create folder %1").arg(folder));

    // The text goes to a temporary file until commit; leaving early discards that file and does
    // not touch the one at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        // Copied before cancelWriting so that the reason reported is the one from the failed
        // write.
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    // Comes after commit, because only then does path name the newly written file.
    if (!QFile::setPermissions(path, permissions))
        return fail(QStringLiteral("cannot set permissions of %1").arg(path));
    return true;
}
