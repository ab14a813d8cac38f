.pragma library

// Colours compared channel by channel within a tolerance (0..255 units), for pixels that went
// through rasterising, tinting and blending.
function near(actual, expected, tolerance) {
    const t = (tolerance === undefined ? 6 : tolerance) / 255
    return Math.abs(actual.r - expected.r) <= t && Math.abs(actual.g - expected.g) <= t
        && Math.abs(actual.b - expected.b) <= t
}

function describe(c) {
    return "rgb(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + "," + Math.round(c.b * 255) + ")"
}

// The colour that a fill of `color` with its alpha gives over an opaque `base`.
function over(color, base) {
    const a = color.a
    return Qt.rgba(color.r * a + base.r * (1 - a), color.g * a + base.g * (1 - a),
                   color.b * a + base.b * (1 - a), 1)
}
