// A field of triangles that flip in rows, one row a beat.
import show_background;

#pragma KVT stage(fragment)
void main()
{
	vec2 p = frame_position()/110.0;
	// Skewed coordinates: each unit cell holds two triangles.
	vec2 s = vec2(p.x-p.y*0.57735, p.y*1.1547);
	vec2 cell = floor(s);
	vec2 f = fract(s);
	float upper = soft_step(1.0, f.x+f.y);
	float row_phase = fract(time*0.5+cell.y*0.125);
	float flip = step(0.5, row_phase);
	frag_color = tones(abs(upper-flip));
}
