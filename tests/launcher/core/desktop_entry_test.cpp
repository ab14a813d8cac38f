/*
 * Checks how desktop entries are quoted, written, parsed and replaced on disk. Written entries are
 * judged twice, by the external desktop-file-validate program and by reading them back. The
 * quoting functions are compared with exact strings, and the parser also gets fixed texts, some of
 * which it must refuse. Tests that write files do so in a temporary folder of their own.
 */
#include "launcher/core/desktop_entry.h"
#include "tests/support/hang_guard.h"

#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Only joins the names and creates nothing, so a test can name folders that writeDesktopEntry has
// to make itself.
QString tempPath(const testsupport::TempDir& dir, const QString& rel)
{
    return QDir(QString::fromStdString(dir.str())).filePath(rel);
}

// desktop-file-validate prints nothing and exits 0 for a valid entry.
QString validate(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {path});
    // Also taken when the program cannot be started, so a machine without desktop-file-validate
    // fails here with this text.
    if (!p.waitForFinished(testsupport::scaledMs(30000)))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // Any output counts against the entry, even with exit code 0. An empty return value means
    // valid, so a silent failure is reported by its exit code.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !out.trimmed().isEmpty())
        return out.isEmpty() ? QStringLiteral("exit code %1").arg(p.exitCode()) : out;
    return {};
}

// A file that cannot be opened reads as empty bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Folder names a user may choose: every character that has a meaning in Exec= or in the value
// escapes must come back unchanged, and the file must stay valid.
TEST(DesktopEntry, WrittenEntriesValidateAndReadBackExactly)
{
    // The program path appends a file name to each folder, so the last one, ending in a backslash,
    // tests that ending only in the working folder's value.
    const QStringList folders = {
        QStringLiteral("/opt/Quorentix Human"),
        QStringLiteral("/opt/say \"hi\"/x"),
        QStringLiteral("/opt/100% done/%f %%"),
        QStringLiteral("/opt/$HOME `id` ;&|<>*?#()~'"),
        QStringLiteral("/opt/back\\slash\\\\two"),
        QStringLiteral("/opt/Pferd Übung/Лошадь 馬"),
        QStringLiteral("/opt/tab\there/new\nline"),
        QStringLiteral("/opt/trailing\\"),
    };
    testsupport::TempDir dir;
    int n = 0;
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        DesktopEntry e;
        // The name and comment carry quotes, a percent sign and a backslash too: outside Exec=
        // these must survive without the command line's quoting.
        e.name = QStringLiteral("Quorentix: \"Human\" 100% \\ Ü");
        e.comment = QStringLiteral("Starts ") + e.name;
        e.program = folder + QStringLiteral("/vozurevozev.exe");
        e.arguments = {QStringLiteral("--autostart"), QStringLiteral("two words"), QStringLiteral("a%b")};
        e.workingDir = folder;
        const QString path = tempPath(dir, QStringLiteral("apps/entry%1.desktop").arg(n++));
        QString error;
        ASSERT_TRUE(writeDesktopEntry(path, e, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error))
            << error.toStdString();
        // The read-back below would still pass if writer and reader shared the same mistake; the
        // external program is the independent check.
        EXPECT_EQ(validate(path).toStdString(), "");

        const auto back = readDesktopEntry(path);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->program, e.program);
        EXPECT_EQ(back->arguments, e.arguments);
        EXPECT_EQ(back->workingDir, e.workingDir);
        EXPECT_EQ(back->name, e.name);
        EXPECT_EQ(back->comment, e.comment);
        EXPECT_EQ(back->type, QStringLiteral("Application"));
    }
}

// The program is put in quotes even where its path needs none, while a plain argument such as
// --autostart stays bare.
TEST(DesktopEntry, CommandLineQuoting)
{
    // The autostart registration compares its line with what is on disk, byte for byte.
    EXPECT_EQ(desktopEntryCommandLine(QStringLiteral("/opt/q/launcher/launcher.exe"), {QStringLiteral("--autostart")}),
              QStringLiteral("\"/opt/q/launcher/launcher.exe\" --autostart"));
    // Inside the quotes a double quote, dollar sign, backtick and backslash each get a backslash,
    // and a percent sign is doubled so that it does not start a field code: 5% becomes 5%%.
    EXPECT_EQ(desktopEntryCommandLine(QStringLiteral("/a \"b\" $c `d` \\e 5%"), {}),
              QStringLiteral("\"/a \\\"b\\\" \\$c \\`d\\` \\\\e 5%%\""));
    // In the file the backslash of the quoting is escaped once more: four for a literal one.
    EXPECT_EQ(desktopEntryEscapeValue(desktopEntryCommandLine(QStringLiteral("/x\\y"), {})),
              QStringLiteral("\"/x\\\\\\\\y\""));
    // An empty argument has to be written as a pair of quotes, or it would vanish from the line.
    EXPECT_EQ(desktopEntryQuoteArgument(QString()), QStringLiteral("\"\""));
}

TEST(DesktopEntry, ParsesEntriesWrittenByOthers)
{
    // Where ok is false, the remaining fields are not compared.
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* program;
        QStringList arguments;
        const char* workingDir;
        const char* label;
    };
    // Field codes such as %U are dropped from the arguments, and Name[de] does not replace Name.
    // In the backslash case the file holds two backslashes and a space: the value escapes turn the
    // two into one, which then escapes the space, giving "/opt/a b/x.exe". The junk text is split
    // after \x7f because the E would otherwise be read as another hex digit.
    const Case cases[] = {
        {"unquoted program with field codes",
         "# comment\n[Desktop Entry]\nType=Application\nName[de]=Mensch\nName = Human \nExec=/opt/h/vozurevozev.exe %U --x %f\n",
         true, "/opt/h/vozurevozev.exe", {QStringLiteral("--x")}, "", "Human "},
        {"relative program with Path",
         "[Desktop Entry]\r\nName=Dog\r\nExec=./vozurevozev.exe\r\nPath=/srv/dog game\r\n",
         true, "./vozurevozev.exe", {}, "/srv/dog game", "Dog"},
        {"only the first group counts",
         "[Desktop Action new]\nExec=/wrong\n[Desktop Entry]\nExec=\"/right one\"\nName=R\n[Other]\nExec=/wrong2\n",
         true, "/right one", {}, "", "R"},
        {"backslash outside quotes",
         "[Desktop Entry]\nExec=/opt/a\\\\ b/x.exe\n",
         true, "/opt/a b/x.exe", {}, "", ""},
        {"a link starts no program", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n",
         true, "", {}, "", "Site"},
        {"unterminated quote", "[Desktop Entry]\nExec=\"/opt/a b\n", false, "", {}, "", ""},
        {"no Exec", "[Desktop Entry]\nName=x\n", false, "", {}, "", ""},
        {"only field codes", "[Desktop Entry]\nExec=%F\n", false, "", {}, "", ""},
        {"no entry group", "Exec=/opt/x\n", false, "", {}, "", ""},
        {"binary junk", "\x7f" "ELF\x02\x01", false, "", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = parseDesktopEntry(QString::fromUtf8(c.text));
        ASSERT_EQ(e.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(e->program, QString::fromUtf8(c.program));
        EXPECT_EQ(e->arguments, c.arguments);
        EXPECT_EQ(e->workingDir, QString::fromUtf8(c.workingDir));
        EXPECT_EQ(e->name, QString::fromUtf8(c.label));
    }
}

TEST(DesktopEntry, WriteReplacesAtomicallyAndSetsMode)
{
    testsupport::TempDir dir;
    const QString path = tempPath(dir, QStringLiteral("new/folder/q.desktop"));
    DesktopEntry e;
    e.name = QStringLiteral("Q");
    e.program = QStringLiteral("/opt/q/vozurevozev.exe");
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(writeDesktopEntry(path, e, exec));
    // Qt also reports the current user's rights, in the 0x0700 bits. The mask leaves them out, so
    // only owner, group and others are compared.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, exec);

    e.name = QStringLiteral("Q2");
    ASSERT_TRUE(writeDesktopEntry(path, e, exec));
    EXPECT_EQ(readDesktopEntry(path)->name, QStringLiteral("Q2"));
    // The entry must be the only file, hidden ones included; a temporary file left by either write
    // would raise the count.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Text that cannot be stored, or a folder where the file should be: refused, nothing changed.
    const QByteArray before = readAll(path);
    DesktopEntry bad = e;
    // The control character \x07 is what makes this entry impossible to store. The file of the
    // last good write must stay the same byte for byte.
    bad.program = QStringLiteral("/opt/bell\x07/vozurevozev.exe");
    QString error;
    EXPECT_FALSE(writeDesktopEntry(path, bad, exec, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), before);

    const QString blocked = tempPath(dir, QStringLiteral("blocked.desktop"));
    // A folder with the target's name must neither be replaced nor be read as an entry.
    ASSERT_TRUE(QDir().mkpath(blocked));
    EXPECT_FALSE(writeDesktopEntry(blocked, e, exec, &error));
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_FALSE(readDesktopEntry(blocked).has_value());
}
