#version 440
// Paints a glyph in one colour: every pixel takes the colour, scaled by the glyph's alpha.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec4 pixel = texture(source, qt_TexCoord0);
    vec3 straight = mix(pixel.rgb / max(pixel.a, 0.00390625), color.rgb / max(color.a, 0.00390625), color.a);
    fragColor = vec4(straight * pixel.a, pixel.a) * qt_Opacity;
}
