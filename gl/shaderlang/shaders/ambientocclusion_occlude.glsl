// How much of a randomly rotated set of points around each pixel lies
// behind the stored depth.
import postprocess;
import ambientocclusion;

#pragma KVT stage(fragment)
void main()
{
	vec4 rv = texture(rotate, gl_FragCoord.xy/4.0)*2.0-1.0;
	mat3 transform = mat3(rv.x, rv.y, 0.0, rv.z, rv.x, 0.0, 0.0, 0.0, rv.w)*occlusion_radius;
	vec3 center = unproject(vec3(vertex.xy, texture(depth, texcoord).r));
	float min_depth = project(vec3(center.xy, center.z+occlusion_radius)).z;
	float occluding = 0.0;
	float counted = 0.0;
	for(int i=0; i<n_samples; ++i)
	{
		vec3 projected = project(center+transform*sample_points[i]);
		float sample_depth = texture(depth, projected.xy*0.5+0.5).r;
		if(sample_depth>=min_depth)
		{
			counted += 1.0;
			if(sample_depth<projected.z)
				occluding += 1.0;
		}
	}
	// With every sample rejected nothing is known to occlude.
	float visible = 1.0;
	if(counted>0.0)
		visible = 1.0-occluding/counted;
	frag_color = vec4(visible, 0.0, 0.0, 1.0);
}
