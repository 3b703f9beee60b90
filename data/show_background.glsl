// The base of the full-screen backgrounds: the effect quad, and the place of
// each pixel in a 1920 x 1080 frame whatever the view's size ("scale"), so
// the patterns keep their size on any screen. "time" counts beats since the
// background started; "color1" and "color2" are the two tones it mixes, in
// linear light.
uniform vec4 color1;
uniform vec4 color2;
uniform float aspect;
uniform vec2 scale;
uniform float time;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	out vec2 screen_coord = vertex.xy;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
	passthrough;
}

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;

// Pixels of a 1920 x 1080 frame, from its centre.
vec2 frame_position()
{
	return gl_FragCoord.xy*scale-vec2(960.0, 540.0);
}

// A soft edge one frame pixel wide, for patterns that would flicker with a
// hard one.
float soft_step(float edge, float x)
{
	float w = max(fwidth(x), 1e-4);
	return smoothstep(edge-w*0.5, edge+w*0.5, x);
}

vec4 tones(float t)
{
	return mix(color1, color2, clamp(t, 0.0, 1.0));
}
