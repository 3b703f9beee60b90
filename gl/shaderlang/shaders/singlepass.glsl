// One light, switched by constants. A module importing this one declares
// again the switches it wants, with the value true, and may declare the hook
// functions again with bodies of its own.
import kvt_interface;

const bool use_vertex_color = false;
const bool use_lighting = false;
const bool use_specular = false;
const bool use_sky = false;
const bool use_fog = false;
const bool use_diffuse_map = false;
const bool use_normal_map = false;
const bool use_shadow_map = false;
const bool use_environment_map = false;

#pragma KVT stage(vertex)
vec4 get_vertex_position()
{
	return vertex;
}

vec3 get_vertex_normal()
{
	return normal;
}

void singlepass_transform_and_lighting()
{
	out vec4 eye_vertex = eye_obj_matrix*get_vertex_position();
	gl_Position = projection_matrix*eye_vertex;
	out vec3 eye_normal = eye_obj_normal_matrix*get_vertex_normal();
	vec3 eye_tangent = eye_obj_normal_matrix*tangent;
	vec3 eye_binormal = eye_obj_normal_matrix*binormal;
	out mat3 eye_tbn_matrix = mat3(eye_tangent, eye_binormal, eye_normal);
	out vec3 incident_dir = normalize(eye_vertex.xyz);
	out vec3 light_dir = normalize(light_sources[0].position.xyz-eye_vertex.xyz*light_sources[0].position.w);
	if(use_normal_map)
	{
		incident_dir = incident_dir*eye_tbn_matrix;
		light_dir = light_dir*eye_tbn_matrix;
	}
	out vec3 tbn_zenith_dir = eye_zenith_dir*eye_tbn_matrix;
	out vec3 shadow_coord = (shd_eye_matrix*eye_vertex).xyz;
	out float fog_coord = eye_vertex.z;
	// gl_ClipDistance is sized by the largest constant index it is written
	// at; a loop would index it with a variable, which needs a size that
	// can't be declared while there may be no planes. The planes beyond
	// max_clip_planes go with their constant conditions.
	if(max_clip_planes>0)
		gl_ClipDistance[0] = dot(eye_vertex, clip_planes[0].equation);
	if(max_clip_planes>1)
		gl_ClipDistance[1] = dot(eye_vertex, clip_planes[1].equation);
	if(max_clip_planes>2)
		gl_ClipDistance[2] = dot(eye_vertex, clip_planes[2].equation);
	if(max_clip_planes>3)
		gl_ClipDistance[3] = dot(eye_vertex, clip_planes[3].equation);
	if(max_clip_planes>4)
		gl_ClipDistance[4] = dot(eye_vertex, clip_planes[4].equation);
	if(max_clip_planes>5)
		gl_ClipDistance[5] = dot(eye_vertex, clip_planes[5].equation);
	if(max_clip_planes>6)
		gl_ClipDistance[6] = dot(eye_vertex, clip_planes[6].equation);
	if(max_clip_planes>7)
		gl_ClipDistance[7] = dot(eye_vertex, clip_planes[7].equation);
}

void main()
{
	singlepass_transform_and_lighting();
	passthrough;
}

#pragma KVT stage(fragment)
vec4 get_diffuse_sample()
{
	return texture(diffuse_map, texcoord.xy);
}

vec3 get_normal_sample()
{
	return texture(normal_map, texcoord.xy).xyz*2.0-1.0;
}

vec4 get_environment_sample(vec3 direction)
{
	return texture(environment, direction);
}

vec3 singlepass_lighting(vec3 surface_normal, vec4 diffuse_sample)
{
	vec3 zenith = eye_zenith_dir;
	if(use_normal_map)
		zenith = tbn_zenith_dir;
	vec3 ambient_light = ambient_color.rgb;
	if(use_sky)
		ambient_light += (dot(surface_normal, zenith)*0.5+0.5)*sky_color.rgb;

	float diffuse_intensity = max(dot(surface_normal, normalize(light_dir)), 0.0);
	float specular_intensity = pow(max(dot(normalize(light_dir-incident_dir), surface_normal), 0.0), material.shininess);
	if(use_shadow_map)
	{
		float shadow_intensity = mix(1.0, texture(shadow, shadow_coord), shadow_darkness);
		diffuse_intensity *= shadow_intensity;
		specular_intensity *= shadow_intensity;
	}

	vec3 lit = material.ambient.rgb*ambient_light+material.diffuse.rgb*(diffuse_intensity*light_sources[0].diffuse.rgb);
	if(use_diffuse_map)
		lit *= diffuse_sample.rgb;
	if(use_specular)
		lit += material.specular.rgb*(specular_intensity*light_sources[0].specular.rgb);
	return lit;
}

float singlepass_transparency(vec4 diffuse_sample)
{
	float alpha = material.diffuse.a;
	if(use_diffuse_map)
		alpha *= diffuse_sample.a;
	return alpha;
}

vec4 singlepass_color(vec4 diffuse_sample)
{
	vec4 unlit = vec4(1.0);
	if(use_vertex_color)
		unlit *= color;
	if(use_diffuse_map)
		unlit *= diffuse_sample;
	return unlit;
}

vec3 singlepass_reflection(vec3 surface_normal)
{
	vec3 reflect_dir = reflect(incident_dir, surface_normal);
	if(use_normal_map)
		reflect_dir = eye_tbn_matrix*reflect_dir;
	return get_environment_sample(env_eye_matrix*reflect_dir).rgb;
}

void main()
{
	vec3 surface_normal;
	if(use_normal_map)
		surface_normal = get_normal_sample();
	else
		surface_normal = normalize(eye_normal);

	vec4 diffuse_sample = vec4(1.0);
	if(use_diffuse_map)
		diffuse_sample = get_diffuse_sample();

	vec4 result;
	if(use_lighting)
		result = vec4(singlepass_lighting(surface_normal, diffuse_sample), singlepass_transparency(diffuse_sample));
	else
		result = singlepass_color(diffuse_sample);
	if(use_environment_map)
		result.rgb += singlepass_reflection(surface_normal);
	if(use_fog)
		result.rgb = mix(fog_color.rgb, result.rgb, exp(fog_coord*fog_density));
	frag_color = result;
}
