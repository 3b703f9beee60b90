// The closing picture: the screen folds into a shrinking horizontal line, as
// an old set switched off, over four beats.
import show_background;

#pragma KVT stage(fragment)
void main()
{
	vec2 p = frame_position();
	float t = clamp(time/4.0, 0.0, 1.0);
	float half_height = mix(540.0, 1.0, t);
	float half_width = mix(960.0, 0.0, t*t);
	float inside = (1.0-soft_step(half_height, abs(p.y)))*(1.0-soft_step(half_width, abs(p.x)));
	frag_color = tones(1.0-inside);
}
