// What the hologram hands both of its programs: its colour and fade, the
// part of the content target the content fills ("scale"), the texture units
// of the content ("image") and of the mask, the taps of the glow, and the
// area on screen (centre and radius in normalised device coordinates).
uniform vec4 tint;
uniform float alpha;
uniform float scale;
uniform sampler2D image;
uniform sampler2D mask;
uniform vec2 sample_offsets[13];
uniform int n_samples;
uniform vec3 center;
uniform vec2 radius;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;
