.pragma library

// Fills the first "%1" and the first "%2" of a translated text in one pass, so that a value that
// itself holds "%2" (a folder name, a product name) is never filled again. A missing value leaves
// its placeholder as it stands.
function fill(text, first, second) {
    const source = String(text === undefined || text === null ? "" : text)
    const edits = []
    if (first !== undefined) {
        const at = source.indexOf("%1")
        if (at >= 0)
            edits.push({ at: at, value: String(first) })
    }
    if (second !== undefined) {
        const at = source.indexOf("%2")
        if (at >= 0)
            edits.push({ at: at, value: String(second) })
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
