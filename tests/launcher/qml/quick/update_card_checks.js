.pragma library
.import "layout_checks.js" as L

// What the update card tests that walk its widths share: the states that give a card the most to
// arrange, what a user would see wrong on a card as it stands, and the widths where a card's
// arrangement changes. `find(item, objectName)` is the test's findChild.

// The narrowest card the updates page gives (the smallest window's) and the widest (the design
// size's).
var narrowest = 445
var widest = 1077

// Everything a card can offer at once, in both languages.
function statesData() {
    const copy = { productId: "human", installPath: "/opt/quorentix/human-old", installed: true,
                   productName: "QUORENTIX HUMAN KT", currentVersion: "1.3.0.0", newVersion: "1.5.0.0",
                   sizeText: "84 MB", updateAvailable: true, runtimeMigrationAvailable: true,
                   localRuntimeId: "qt5", remoteRuntimeId: "qt6", installedChannelId: "stable",
                   availableChannels: [{ id: "stable", name: "Stable", version: "1.5.0.0" },
                                       { id: "test", name: "Test", version: "1.5.0.1" }],
                   changelog: "New runtime." }
    const states = [
        { tag: "update, runtime update, two channels", props: copy },
        { tag: "installing: job badge", props: Object.assign({}, copy, { downloadActive: true,
                                                                         jobStatusKey: "updateStatusInstalling" }) },
        { tag: "runtime update, one channel", props: Object.assign({}, copy, { updateAvailable: false,
                                                                               availableChannels: [] }) },
        { tag: "long version and channel from the server",
          props: Object.assign({}, copy, { newVersion: "1.5.0.1-rc.12+build.20261217.abcdef0123",
                                           installedChannelId: "nightly-builds-of-the-next-major-version-for-testers-only-x86-64" }) },
        { tag: "launcher: staged package", props: { showAutoUpdateSetting: true, productName: "Quorentix Launcher",
                                                    currentVersion: "1.0.1.95", newVersion: "1.0.2.0",
                                                    updaterVersion: "1.0.1.95", sizeText: "40 MB",
                                                    updateAvailable: true, readyToInstall: true,
                                                    changelog: "Faster start." } },
    ]
    const rows = []
    for (const lang of ["en", "de"])
        for (const state of states)
            rows.push({ tag: lang + ", " + state.tag, lang: lang, props: state.props })
    return rows
}

// What a user would see wrong on the card as it stands: a text under a control, on another text
// or out of the card, a control out of the card, the name on two lines; and what fits must stand
// where it stands on a wide card: the badges beside the name, the controls on one line, the
// selector's entry whole.
function problems(card, find) {
    const top = function(o) { return Math.round(o.mapToItem(card, 0, 0).y) }
    const bottom = function(o) { return Math.round(o.mapToItem(card, 0, o.height).y) }
    const middle = function(o) { return Math.round(o.mapToItem(card, 0, o.height / 2).y) }
    const item = name => find(card, name)
    const name = item("productName")
    const items = L.shownItems(card)
    const found = [].concat(L.overflowProblems(items), L.buttonProblems(items), L.overlapProblems(items),
                            L.textUnderControlProblems(items), L.textOverlapProblems(items),
                            L.outOfBoxProblems(items, function(o) { return o === card }))
    if (name.lineCount !== 1)
        found.push("name on " + name.lineCount + " lines")
    // The badges stand beside the name wherever the name fits there on one line.
    const room = card.width - 36
    const badges = ["installBadge", "updateBadge", "runtimeBadge", "jobBadge"].map(item).filter(b => b.visible)
    let badgesWidth = 0
    for (const b of badges)
        badgesWidth += (badgesWidth > 0 ? 8 : 0) + Math.ceil(b.implicitWidth)
    const beside = Math.ceil(name.implicitWidth) + 10 + badgesWidth <= room
    for (const b of badges)
        if ((top(b) < bottom(name) && bottom(b) > top(name)) !== beside)
            found.push(b.objectName + (beside ? " not beside the name" : " beside a name that has no room"))
    // The controls share one line wherever they fit there with the selector's entry whole; where
    // they do not, the runtime update goes below the others.
    const selector = item("channelSelector"), runtime = item("runtimeButton"), main = item("mainAction")
    let line = Math.ceil(main.implicitWidth)
    if (selector.visible)
        line += Math.ceil(selector.contentItem.implicitWidth) + selector.leftPadding + selector.rightPadding + 12
    if (runtime.visible)
        line += Math.ceil(runtime.implicitWidth) + 12
    const oneLine = line <= room
    if (selector.visible && middle(selector) !== middle(main))
        found.push("selector not on the main action's line")
    if (runtime.visible && (middle(runtime) === middle(main)) !== oneLine)
        found.push(oneLine ? "runtime update not on the main action's line (" + line + " in " + room + ")"
                           : "runtime update on a line too narrow (" + line + " in " + room + ")")
    if (runtime.visible && !oneLine && top(runtime) <= top(main))
        found.push("runtime update not below the main action")
    // The card is as high as what it holds: the change log is its last line.
    const log = item("changelogText")
    if (Math.abs(card.height - 18 - bottom(log)) > 1)
        found.push("change log ends " + (card.height - 18 - bottom(log)) + " px off the card's margin")
    return found
}

// What the card's arrangement at width `w` depends on, read straight after the width is set (no
// frame): what the card works out from its width (badges beside or below the name, lines beside
// or above the controls, the runtime update on a line of its own, the heights of those parts, the
// selector's entry cut), and the line count of each wrapped text that its column lays out, taken
// from `probe` (a hidden Text) at the width the column will give that text. `wrapped` holds those
// texts with their widths at the card's settled width `settledWidth`.
function arrangementAt(card, find, w, probe, wrapped, settledWidth) {
    card.width = w
    const item = name => find(card, name)
    const header = item("headerRow"), info = item("infoRow"), controls = item("controlsRow")
    const parts = [header.stacked, Math.ceil(header.implicitHeight), info.stacked, Math.ceil(info.implicitHeight),
                   controls.wrapped, item("channelSelector").contentItem.truncated]
    for (const t of wrapped) {
        probe.font = t.text.font
        probe.wrapMode = t.text.wrapMode
        probe.maximumLineCount = t.text.maximumLineCount
        probe.text = t.text.text
        probe.width = t.width + w - settledWidth
        parts.push(probe.lineCount)
    }
    return JSON.stringify(parts)
}

// The widths from the narrowest card to the widest where the arrangement of `card` (laid out at
// its width) changes, each with two widths on either side of the change, and both ends; the card
// is given its width back.
function breakWidths(card, find, probe) {
    const settledWidth = card.width
    // Texts that wrap (wrapMode is not Text.NoWrap) in a layout of the card.
    const wrapped = L.shownItems(card).filter(o => L.isText(o) && o.wrapMode !== 0 && /Layout/.test(String(o.parent)))
                                      .map(o => ({ text: o, width: o.width }))
    const widths = new Set([narrowest, widest])
    let before = arrangementAt(card, find, narrowest, probe, wrapped, settledWidth)
    for (let w = narrowest + 1; w <= widest; ++w) {
        const now = arrangementAt(card, find, w, probe, wrapped, settledWidth)
        if (now !== before)
            for (let x = w - 2; x <= w + 1; ++x)
                widths.add(Math.min(widest, Math.max(narrowest, x)))
        before = now
    }
    card.width = settledWidth
    return Array.from(widths).sort((a, b) => a - b)
}
