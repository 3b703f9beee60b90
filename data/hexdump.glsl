// The hex dump's digits: glyph quads already placed in clip space, their
// atlas a distance field (edge at one half) on texture unit 0, drawn with
// alpha blending. Terminal green, with a faint glow the field gives for
// free around each digit.
uniform sampler2D font_atlas;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
layout(location=8) in vec4 texcoord;
void main()
{
	out vec2 glyph_coord = texcoord.xy;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;
void main()
{
	float field = texture(font_atlas, glyph_coord).r;
	float width = max(fwidth(field)*0.7, 1e-4);
	float coverage = smoothstep(0.5-width, 0.5+width, field);
	float glow = 0.3*smoothstep(0.25, 0.5, field);
	// Linear light: a clear green, whiter in the strokes' cores.
	vec3 color = mix(vec3(0.05, 0.9, 0.15), vec3(0.6, 1.0, 0.6), smoothstep(0.55, 0.8, field));
	frag_color = vec4(color, max(coverage, glow));
}
