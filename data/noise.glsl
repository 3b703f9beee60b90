// The change between two backgrounds: dim static out of the bound layers of
// noise, stepping to the next layer 24 times a beat.
import show_background;

uniform sampler2DArray noise;

#pragma KVT stage(fragment)
void main()
{
	vec2 p = frame_position()/4.0;
	float layer = floor(mod(time*24.0, 16.0));
	float grain = texture(noise, vec3(p/64.0, layer)).r;
	frag_color = vec4(vec3(grain*0.35), 1.0);
}
