// Lays "color" over the whole frame; its alpha says how much, so alpha 0
// leaves the frame as it was.
import postprocess;

uniform vec4 color;

#pragma KVT stage(fragment)
void main()
{
	vec4 frame = texture(source, texcoord);
	frag_color = vec4(mix(frame.rgb, color.rgb, color.a), frame.a);
}
