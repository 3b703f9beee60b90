// A checkerboard drifting diagonally, one square a beat.
import show_background;

#pragma KVT stage(fragment)
void main()
{
	vec2 p = frame_position()/96.0+vec2(time, time*0.5);
	vec2 f = fract(p);
	float a = soft_step(0.5, f.x);
	float b = soft_step(0.5, f.y);
	frag_color = tones(a+b-2.0*a*b);
}
