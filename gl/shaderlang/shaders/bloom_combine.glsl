// The blurred image over the original.
import postprocess;
import bloom;

#pragma KVT stage(fragment)
void main()
{
	frag_color = mix(texture(source, texcoord), texture(blurred, texcoord), strength);
}
