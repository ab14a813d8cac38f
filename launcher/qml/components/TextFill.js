.pragma library

// Fills the first "%1" and the first "%2" of a translated text in one pass, so that a value that
// itself holds "%2" (a folder name, a product name) is never filled again. A missing value leaves
// its placeholder as it stands.
function fill(text, first, second) {
    const values = []
    if (first !== undefined)
        values[0] = first
    if (second !== undefined)
        values[1] = second
    return fillList(text, values)
}

// The same for any number of values: values[i] fills the first "%<i+1>" (up to "%9"); a missing
// value leaves its placeholder. Values are inserted as they stand ("$&" is no pattern here).
function fillList(text, values) {
    const source = String(text === undefined || text === null ? "" : text)
    const list = values ? values : []
    const edits = []
    for (let i = 0; i < list.length && i < 9; ++i) {
        if (list[i] === undefined)
            continue
        const at = source.indexOf("%" + (i + 1))
        if (at >= 0)
            edits.push({ at: at, value: String(list[i]) })
    }
    edits.sort(function (a, b) { return a.at - b.at })
    let result = ""
    let from = 0
    for (let i = 0; i < edits.length; ++i) {
        result += source.substring(from, edits[i].at) + edits[i].value
        from = edits[i].at + 2
    }
    return result + source.substring(from)
}

// A trailing ellipsis stays with the word before it: the blank in front of "…" becomes a
// no-break space, so that a wrapped line never starts with the ellipsis alone.
function keepEllipsis(text) {
    return String(text === undefined || text === null ? "" : text).replace(/[ \t]+\u2026/g, "\u00a0\u2026")
}
