.pragma library

// Walks a drawn item tree and lists what a user would see wrong: text in a family the theme does
// not name, text running out of its box, and texts or controls that are cut off where no scrolling
// brings them into view or that lie on top of one another.

function isText(o) {
    return o !== null && o.font !== undefined && o.elide !== undefined && o.lineHeight !== undefined
}

function isControl(o) {
    // Controls take focus; scroll bars (they carry a policy) sit over the content on purpose.
    return o !== null && o.focusPolicy !== undefined && o.policy === undefined && o.enabled
}

function isFlickable(o) {
    return o !== null && o.contentY !== undefined && o.contentHeight !== undefined && o.flickableDirection !== undefined
}

function isShown(o) {
    return o.visible && o.opacity > 0.01 && o.width > 0 && o.height > 0
}

function describe(o) {
    let name = o.objectName || ""
    if (isText(o))
        name += "\"" + String(o.text).substring(0, 40) + "\""
    let p = o.parent
    while (name === "" && p) {
        if (p.objectName)
            name = "in " + p.objectName
        p = p.parent
    }
    return name || String(o)
}

// Every shown item under root, depth first; hidden subtrees are skipped.
function shownItems(root) {
    const out = []
    const walk = function(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (!child.visible || child.opacity <= 0.01)
                continue
            out.push(child)
            walk(child)
        }
    }
    walk(root)
    return out
}

function isAncestor(a, b) {
    for (let p = b.parent; p; p = p.parent)
        if (p === a)
            return true
    return false
}

// Texts whose family is not one of the theme's.
function fontProblems(items, families) {
    const out = []
    for (const o of items) {
        if (!isText(o) || !isShown(o) || String(o.text) === "")
            continue
        if (families.indexOf(o.font.family) < 0)
            out.push("font " + o.font.family + ": " + describe(o))
    }
    return out
}

// Texts drawn wider than their box (cut by a clip or running under a neighbour) or elided.
function overflowProblems(items) {
    const out = []
    for (const o of items) {
        if (!isText(o) || !isShown(o) || String(o.text) === "")
            continue
        // Previews of several lines end in an ellipsis by design; a one-line text must not.
        if (o.truncated && !(o.maximumLineCount > 1 && o.maximumLineCount < 1000))
            out.push("elided: " + describe(o))
        else if (o.contentWidth > o.width + 1.5)
            out.push("wider than its box (" + Math.round(o.contentWidth) + " > " + Math.round(o.width) + "): "
                     + describe(o))
    }
    return out
}

// Buttons whose content (icon and label) is wider than the room inside them.
function buttonProblems(items) {
    const out = []
    for (const o of items) {
        if (!isControl(o) || !isShown(o) || o.checkable === undefined || !o.contentItem)
            continue
        // The label may reach into the padding, never past the button's edges.
        if (o.contentItem.implicitWidth > o.width + 1.5)
            out.push("label wider than its button (" + Math.round(o.contentItem.implicitWidth) + " > "
                     + Math.round(o.width) + "): " + describe(o) + " \"" + o.text + "\"")
    }
    return out
}

// The part of item `o` that a user cannot reach: outside a clipping ancestor where no scrolling
// brings it in. Within a flickable the item must lie inside the scrollable content; the flickable
// itself must then be inside its own clipping ancestors.
function reachProblem(o, top) {
    let subject = o
    let rect = o.mapToItem(top, 0, 0, o.width, o.height)
    for (let p = o.parent; p && p !== top.parent; p = p.parent) {
        if (isFlickable(p)) {
            const r = subject.mapToItem(p.contentItem, 0, 0, subject.width, subject.height)
            const contentW = Math.max(p.contentWidth, p.width)
            const contentH = Math.max(p.contentHeight, p.height)
            if (r.x < -1 || r.x + r.width > contentW + 1 || r.y < -1 || r.y + r.height > contentH + 1)
                return "beyond the scrollable content of " + describe(p) + ": " + describe(o)
            // Vertically the flickable brings it into view; horizontally nothing scrolls.
            const v = subject.mapToItem(p, 0, 0, subject.width, subject.height)
            if (v.x < -1 || v.x + v.width > p.width + 1)
                return "cut at the side by " + describe(p) + ": " + describe(o)
            subject = p
            continue
        }
        if (!p.clip && p !== top)
            continue
        const r = subject.mapToItem(p, 0, 0, subject.width, subject.height)
        if (r.x < -1 || r.y < -1 || r.x + r.width > p.width + 1 || r.y + r.height > p.height + 1)
            return "cut by " + describe(p) + " (" + Math.round(r.x) + "," + Math.round(r.y) + " "
                   + Math.round(r.width) + "x" + Math.round(r.height) + " in " + Math.round(p.width) + "x"
                   + Math.round(p.height) + "): " + describe(o)
    }
    return ""
}

function reachProblems(items, top) {
    const out = []
    for (const o of items) {
        if (!isShown(o) || !(isControl(o) || (isText(o) && String(o.text) !== "")))
            continue
        // Texts inside a control are judged with the control.
        const problem = reachProblem(o, top)
        if (problem !== "")
            out.push(problem)
    }
    return out
}

// The part of `o` that is drawn, in scene coordinates: its rectangle cut by every clipping
// ancestor (a scrolling area clips what lies outside its view).
function drawnRect(o) {
    let r = o.mapToItem(null, 0, 0, o.width, o.height)
    let x1 = r.x, y1 = r.y, x2 = r.x + r.width, y2 = r.y + r.height
    for (let p = o.parent; p; p = p.parent) {
        if (!p.clip)
            continue
        const c = p.mapToItem(null, 0, 0, p.width, p.height)
        x1 = Math.max(x1, c.x)
        y1 = Math.max(y1, c.y)
        x2 = Math.min(x2, c.x + c.width)
        y2 = Math.min(y2, c.y + c.height)
    }
    return { x: x1, y: y1, w: x2 - x1, h: y2 - y1 }
}

// Controls lying on one another where they are drawn.
function overlapProblems(items) {
    const controls = items.filter(function(o) { return isControl(o) && isShown(o) })
    const rects = controls.map(drawnRect)
    const out = []
    for (let i = 0; i < controls.length; ++i) {
        for (let j = i + 1; j < controls.length; ++j) {
            const a = controls[i], b = controls[j]
            if (isAncestor(a, b) || isAncestor(b, a))
                continue
            const ra = rects[i], rb = rects[j]
            const w = Math.min(ra.x + ra.w, rb.x + rb.w) - Math.max(ra.x, rb.x)
            const h = Math.min(ra.y + ra.h, rb.y + rb.h) - Math.max(ra.y, rb.y)
            if (w > 1 && h > 1)
                out.push("overlap: " + describe(a) + " / " + describe(b))
        }
    }
    return out
}

// Inside a control of its own (a button's label, a selector's text); a container that is a
// control as well (a scroll view, a pane) holds the page's texts and does not count.
function insideControl(o) {
    for (let p = o.parent; p; p = p.parent)
        if (isControl(p) && p.contentChildren === undefined)
            return true
    return false
}

// Texts lying under or over a control where they are drawn: a text beside a selector or a button
// must stay readable, not only the controls apart from one another. A control's own texts count
// with the control.
function textUnderControlProblems(items) {
    const texts = items.filter(function(o) {
        return isText(o) && isShown(o) && String(o.text) !== "" && !insideControl(o)
    })
    const controls = items.filter(function(o) { return isControl(o) && isShown(o) })
    const out = []
    for (const t of texts) {
        const rt = drawnRect(t)
        for (const c of controls) {
            if (isAncestor(c, t) || isAncestor(t, c))
                continue
            const rc = drawnRect(c)
            const w = Math.min(rt.x + rt.w, rc.x + rc.w) - Math.max(rt.x, rc.x)
            const h = Math.min(rt.y + rt.h, rc.y + rc.h) - Math.max(rt.y, rc.y)
            if (w > 1 && h > 1)
                out.push("text under a control: " + describe(t) + " / " + describe(c))
        }
    }
    return out
}

// The part of text `o` its letters take, in scene coordinates (a box wider than its text is
// empty beside it).
function inkRect(o) {
    const w = Math.min(o.width, o.contentWidth), h = Math.min(o.height, o.contentHeight)
    // Qt.AlignRight is 2, Qt.AlignHCenter 4.
    const x = o.horizontalAlignment === 2 ? o.width - w : (o.horizontalAlignment === 4 ? (o.width - w) / 2 : 0)
    const r = o.mapToItem(null, x, 0, w, h)
    return { x: r.x, y: r.y, w: r.width, h: r.height }
}

// Texts lying on one another (a row that keeps a former height runs into the next one). A
// control's own texts count with the control.
function textOverlapProblems(items) {
    const texts = items.filter(function(o) {
        return isText(o) && isShown(o) && String(o.text) !== "" && !insideControl(o)
    })
    const rects = texts.map(inkRect)
    const out = []
    for (let i = 0; i < texts.length; ++i) {
        for (let j = i + 1; j < texts.length; ++j) {
            const ra = rects[i], rb = rects[j]
            const w = Math.min(ra.x + ra.w, rb.x + rb.w) - Math.max(ra.x, rb.x)
            const h = Math.min(ra.y + ra.h, rb.y + rb.h) - Math.max(ra.y, rb.y)
            if (w > 1 && h > 1)
                out.push("texts on one another: " + describe(texts[i]) + " / " + describe(texts[j]))
        }
    }
    return out
}

// Texts and controls (disabled ones too) reaching out of the box that holds them (a card):
// `isBox` picks the boxes.
function outOfBoxProblems(items, isBox) {
    const out = []
    for (const o of items) {
        const control = o.focusPolicy !== undefined && o.policy === undefined
        if (!isShown(o) || !(control || (isText(o) && String(o.text) !== "")))
            continue
        let box = o.parent
        while (box && !isBox(box))
            box = box.parent
        if (!box)
            continue
        const r = control ? o.mapToItem(box, 0, 0, o.width, o.height)
                          : o.mapToItem(box, 0, 0, Math.min(o.width, o.contentWidth), Math.min(o.height, o.contentHeight))
        if (r.x < -1 || r.y < -1 || r.x + r.width > box.width + 1 || r.y + r.height > box.height + 1)
            out.push("out of " + describe(box) + " (" + Math.round(r.x) + "," + Math.round(r.y) + " "
                     + Math.round(r.width) + "x" + Math.round(r.height) + " in " + Math.round(box.width) + "x"
                     + Math.round(box.height) + "): " + describe(o))
    }
    return out
}

// The part of item `o` that lies outside what is on screen: beyond a clipping ancestor or the
// current view of a scrolling area (no scrolling counted), up to `top`. Empty when `o` shows whole.
function offScreenProblem(o, top) {
    for (let p = o.parent; p && p !== top.parent; p = p.parent) {
        if (!p.clip && !isFlickable(p) && p !== top)
            continue
        const r = o.mapToItem(p, 0, 0, o.width, o.height)
        if (r.x < -1 || r.y < -1 || r.x + r.width > p.width + 1 || r.y + r.height > p.height + 1)
            return "outside the view of " + describe(p) + " (" + Math.round(r.x) + "," + Math.round(r.y) + " "
                   + Math.round(r.width) + "x" + Math.round(r.height) + " in " + Math.round(p.width) + "x"
                   + Math.round(p.height) + "): " + describe(o)
    }
    return ""
}
