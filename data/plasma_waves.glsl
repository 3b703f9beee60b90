// What the flat and the layered plasma share: the sum of a few travelling
// waves, shifted by the bias and looked up in the hot palette above zero and
// in the cold one below. The handed waves are (direction x, direction y,
// phase, weight), already turned by the plasma's rotation. The palettes'
// colours are sRGB textures, so they come out of the sampler in linear
// light, as the pages take them.

const int max_waves = 4;

// The plasma hands both programs the same values; the flat one leaves the
// layers and the camera's matrices alone.
uniform vec4 waves[max_waves];
uniform int n_waves;
uniform float bias;
uniform sampler1D hot_palette;
uniform sampler1D cold_palette;
uniform vec2 scale;
uniform float depth;
uniform int layers;
uniform vec4 surface;
uniform vec2 center;
uniform mat4 inverse_projection_matrix;
uniform mat4 world_eye_matrix;

#pragma KVT stage(fragment)
layout(location=0) out vec4 frag_color;

// The plasma's level at p, in page units (the page is 2 high): the mean of
// the waves plus the bias, mostly between -1 and 1.
float plasma_level(vec2 p)
{
	float sum = 0.0;
	float weights = 0.0;
	for(int i=0; i<n_waves; ++i)
	{
		sum += waves[i].w*sin(dot(waves[i].xy, p)+waves[i].z);
		weights += waves[i].w;
	}
	return sum/max(weights, 1e-6)+bias;
}

// Both palettes start at black, so the colour runs through black where the
// level changes sign. The mean of four waves seldom leaves -0.7 .. 0.7;
// 1.4 stretches that over the palettes (chosen by eye).
vec3 plasma_color(float level)
{
	float k = min(abs(level)*1.4, 1.0);
	return level>=0.0 ? texture(hot_palette, k).rgb : texture(cold_palette, k).rgb;
}
