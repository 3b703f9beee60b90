// The occlusion, smoothed over neighbours at a similar depth, darkens the
// image.
import postprocess;
import ambientocclusion;

#pragma KVT stage(fragment)
// One texel of the occlusion target in texture coordinates; given rather
// than asked of the texture, which legacy GLSL can't.
uniform vec2 occlusion_texel_size;

void main()
{
	vec3 center = unproject(vec3(vertex.xy, texture(depth, texcoord).r));
	float min_depth = project(vec3(center.xy, center.z+0.1*occlusion_radius)).z;
	float max_depth = project(vec3(center.xy, center.z-0.1*occlusion_radius)).z;
	float sum = 0.0;
	float count = 0.0;
	for(int i=0; i<4; ++i)
		for(int j=0; j<4; ++j)
		{
			vec2 offset = vec2(float(i)-1.5, float(j)-1.5)*occlusion_texel_size;
			float sample_depth = texture(depth, texcoord+offset).r;
			if(sample_depth>=min_depth && sample_depth<=max_depth)
			{
				sum += texture(occlusion, texcoord+offset).r;
				count += 1.0;
			}
		}
	// No neighbour in range: nothing to darken with.
	float occlusion_level = 1.0;
	if(count>0.0)
		occlusion_level = min(2.0*sum/count, 1.0);
	vec4 src = texture(source, texcoord);
	frag_color = vec4(src.rgb*mix(1.0, occlusion_level, darkness), src.a);
}
