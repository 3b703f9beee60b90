// What the occlusion and combine passes share.
const int max_samples = 32;
uniform mat4 projection_matrix;
uniform sampler2D depth;
uniform sampler2D occlusion;
uniform sampler2D rotate;
uniform AmbientOcclusionParams
{
	mat4 inverse_projection;
	float darkness;
	vec3 sample_points[max_samples];
	int n_samples;
	float occlusion_radius;
};

#pragma KVT stage(fragment)
vec3 project(vec3 position)
{
	vec4 projected = projection_matrix*vec4(position, 1.0);
	return projected.xyz/projected.w;
}

vec3 unproject(vec3 position)
{
	vec4 unprojected = inverse_projection*vec4(position, 1.0);
	return unprojected.xyz/unprojected.w;
}
