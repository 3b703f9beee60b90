// One pass of a separable blur along delta.
import postprocess;
import bloom;

#pragma KVT stage(fragment)
void main()
{
	frag_color = vec4(0.0, 0.0, 0.0, 0.0);
	for(int i=0; i<=size*2; ++i)
		frag_color += texture(source, texcoord+delta*float(i-size))*factors[i];
}
