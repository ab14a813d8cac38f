import QtQuick
import QtTest
import "qrc:/Quorentix/Launcher/components/TextFill.js" as TextFill

TestCase {
    name: "TextFill"

    // Both placeholders are filled from the translated text alone: a value that holds "%2" (a
    // folder or product name) stays as it is.
    function test_fill_data() {
        return [
            { tag: "both in order", text: "In queue · %1 of %2", a: 2, b: 3, expected: "In queue · 2 of 3" },
            { tag: "first value holds %2", text: "Remove %1 from %2?", a: "C:/x/%2", b: "here",
              expected: "Remove C:/x/%2 from here?" },
            { tag: "second before first", text: "%2 then %1", a: "one", b: "two", expected: "two then one" },
            { tag: "only the first of each", text: "%1 %1 %2 %2", a: "a", b: "b", expected: "a %1 b %2" },
            { tag: "one value", text: "Scanning: %1", a: "/p/%1/%2", expected: "Scanning: /p/%1/%2" },
            { tag: "no placeholder", text: "Cancel", a: "x", b: "y", expected: "Cancel" },
        ]
    }

    function test_fill(data) {
        compare(TextFill.fill(data.text, data.a, data.b), data.expected)
    }

    // Any number of values in one pass: a name holding a placeholder or a replacement pattern
    // ("$&", "$1") is shown as it stands.
    function test_fill_list_data() {
        return [
            { tag: "four in order", text: "%1 → %2 (%3, %4)", values: ["a", "b", "c", "d"], expected: "a → b (c, d)" },
            { tag: "value holds a later placeholder", text: "Restore %1 from %2 to %3?",
              values: ["Human %2 %3", "2.0", "1.9"], expected: "Restore Human %2 %3 from 2.0 to 1.9?" },
            { tag: "replacement patterns", text: "%1 and %2", values: ["$&", "$1$'"], expected: "$& and $1$'" },
            { tag: "fewer values than placeholders", text: "%1 %2 %3", values: ["x"], expected: "x %2 %3" },
            { tag: "numbers", text: "%2 of %1", values: [3, 1], expected: "1 of 3" },
        ]
    }

    function test_fill_list(data) {
        compare(TextFill.fillList(data.text, data.values), data.expected)
    }

    // A hint that ends in an ellipsis, in a line just too narrow for it: the ellipsis goes onto the
    // next line with the word before it, never alone.
    Text {
        id: hint
        font.pixelSize: 12
        wrapMode: Text.WordWrap
    }

    TextMetrics {
        id: words
        font: hint.font
    }

    function test_ellipsis_keeps_its_word_data() {
        return [
            { tag: "en", text: "Preparing the installation …", words: "Preparing the installation" },
            { tag: "de", text: "Installation wird vorbereitet …", words: "Installation wird vorbereitet" },
            { tag: "two blanks", text: "Verifying the package  …", words: "Verifying the package" },
        ]
    }

    function test_ellipsis_keeps_its_word(data) {
        words.text = data.words
        hint.width = words.advanceWidth + 3
        hint.text = TextFill.keepEllipsis(data.text)
        compare(hint.lineCount, 2)
        verify(hint.contentWidth < words.advanceWidth - 1,
               "the last word stayed on the first line and the ellipsis went alone onto the second")
        compare(TextFill.keepEllipsis("No ellipsis here"), "No ellipsis here")
    }
}
