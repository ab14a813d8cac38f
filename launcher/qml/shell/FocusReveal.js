.pragma library

// Brings the control that took the keyboard focus into view: every scrolling area around it
// scrolls, at once, by the least distance that shows the control whole (its focus ring and a
// small margin included). A control taller or wider than the area shows its top or left edge.

function isFlickable(o) {
    return o !== null && o.contentY !== undefined && o.contentHeight !== undefined
           && o.flickableDirection !== undefined && o.contentItem !== undefined
}

// The new start of a view of `size` over content [first, first + length) so that the span
// [lo, hi) in the view's own coordinates lies inside it; `start` is the view's current start.
function shifted(start, size, first, length, lo, hi, margin) {
    let delta = 0
    if (hi + margin > size)
        delta = hi + margin - size
    if (lo - delta < margin)
        delta = lo - margin
    const end = first + Math.max(0, length - size)
    return Math.max(first, Math.min(end, start + delta))
}

function reveal(item, margin) {
    if (!item)
        return
    for (let p = item.parent; p; p = p.parent) {
        if (!isFlickable(p))
            continue
        const r = item.mapToItem(p, 0, 0, item.width, item.height)
        if (p.contentHeight > p.height)
            p.contentY = shifted(p.contentY, p.height, p.originY, p.contentHeight, r.y, r.y + r.height, margin)
        if (p.contentWidth > p.width)
            p.contentX = shifted(p.contentX, p.width, p.originX, p.contentWidth, r.x, r.x + r.width, margin)
    }
}

// Whether the focus came from the keyboard: controls say so themselves; a click that focuses a
// control must not scroll the page under the pointer (the release would miss the button).
function cameFromKeyboard(item) {
    if (item === null || !item.activeFocus)
        return false
    if (item.visualFocus !== undefined)
        return item.visualFocus
    // Text fields tell the reason only: Tab, Backtab or a shortcut.
    if (item.focusReason !== undefined)
        return item.focusReason === 1 || item.focusReason === 2 || item.focusReason === 5
    return true
}
