#version 440
// Draws the source texture over the whole item, kept only inside a rounded rectangle given in the
// item's own pixels. The rectangle's edge is antialiased over one pixel, as a drawn Rectangle's is.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 itemSize;
    vec4 cutRect;   // left, top, right, bottom
    float cutRadius;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 p = qt_TexCoord0 * itemSize;
    vec2 halfSize = (cutRect.zw - cutRect.xy) * 0.5;
    vec2 q = abs(p - (cutRect.xy + cutRect.zw) * 0.5) - halfSize + cutRadius;
    float outside = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - cutRadius;
    fragColor = texture(source, qt_TexCoord0) * (clamp(0.5 - outside, 0.0, 1.0) * qt_Opacity);
}
