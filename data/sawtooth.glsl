// Slanted sawtooth bands sweeping across the frame, one band a beat.
import show_background;

#pragma KVT stage(fragment)
void main()
{
	vec2 p = frame_position();
	float wave = fract((p.x+p.y*0.5)/160.0-time);
	frag_color = tones(wave);
}
