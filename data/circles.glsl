// Rings expanding from the centre, a new ring on every beat.
import show_background;

#pragma KVT stage(fragment)
void main()
{
	float r = length(frame_position())/120.0-time;
	frag_color = tones(soft_step(0.5, fract(r)));
}
