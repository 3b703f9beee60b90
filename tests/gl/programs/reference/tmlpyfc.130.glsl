#version 130
#extension GL_ARB_uniform_buffer_object: require
struct ClipPlane { vec4 equation; };
struct LightSourceParameters { vec4 position; vec4 diffuse; vec4 specular; };
uniform mat3 eye_obj_normal_matrix;
uniform mat4 eye_obj_matrix;
uniform Clipping
{
	ClipPlane clip_planes[2];
};
uniform Lighting
{
	float fog_density;
	vec4 fog_color;
	float horizon_limit;
	vec3 eye_sky_dir;
	vec4 sky_color;
	vec4 ambient_color;
	LightSourceParameters light_sources[2];
};
uniform Transform
{
	mat4 projection_matrix;
};
in vec3 normal;
in vec4 texcoord;
in vec4 vertex;
out vec2 v_texture_coord;
out vec3 v_eye_normal;
out vec3 v_eye_incident_dir;
out vec3 v_eye_light_dir[2];
out float v_fog_coord;
out float gl_ClipDistance[2];
void main()
{
	v_texture_coord = texcoord.xy;
	v_eye_normal = eye_obj_normal_matrix*normal;
	vec4 eye_vertex = eye_obj_matrix*vertex;
	v_eye_incident_dir = normalize(eye_vertex.xyz);
	for(int i=0; i<2; ++i)
	{
		vec4 eye_light_position = light_sources[i].position;
		v_eye_light_dir[i] = normalize(eye_light_position.xyz-eye_vertex.xyz*eye_light_position.w);
	}
	v_fog_coord = -eye_vertex.z;
	for(int i=0; i<2; ++i)
	{
		gl_ClipDistance[i] = dot(eye_vertex, clip_planes[i].equation);
	}
	gl_Position = projection_matrix*eye_vertex;
}
//// fragment
#version 130
#extension GL_ARB_uniform_buffer_object: require
struct MaterialParameters { vec4 ambient; vec4 diffuse; vec4 specular; float shininess; };
struct LightSourceParameters { vec4 position; vec4 diffuse; vec4 specular; };
uniform sampler2D diffuse_map;
uniform Lighting
{
	float fog_density;
	vec4 fog_color;
	float horizon_limit;
	vec3 eye_sky_dir;
	vec4 sky_color;
	vec4 ambient_color;
	LightSourceParameters light_sources[2];
};
uniform Material
{
	MaterialParameters material;
};
in vec2 v_texture_coord;
in vec3 v_eye_normal;
in vec3 v_eye_incident_dir;
in vec3 v_eye_light_dir[2];
in float v_fog_coord;
out vec4 frag_color;
void main()
{
	vec4 diffuse_sample = texture(diffuse_map, v_texture_coord);
	vec3 n_eye_normal = normalize(v_eye_normal);
	vec3 rgb_light_diffuse = vec3(0.0);
	for(int i=0; i<2; ++i)
	{
		rgb_light_diffuse += max(dot(n_eye_normal, normalize(v_eye_light_dir[i])), 0.0)*light_sources[i].diffuse.rgb;
	}
	vec3 rgb_light_specular = vec3(0.0);
	for(int i=0; i<2; ++i)
	{
		rgb_light_specular += pow(max(dot(normalize(v_eye_light_dir[i]-v_eye_incident_dir), n_eye_normal), 0.0), material.shininess)*light_sources[i].specular.rgb;
	}
	vec4 incoming_color = vec4((((ambient_color.rgb+(dot(n_eye_normal, eye_sky_dir)*0.5+0.5)*sky_color.rgb)*material.ambient.rgb*diffuse_sample.rgb)+(rgb_light_diffuse*material.diffuse.rgb*diffuse_sample.rgb)+((rgb_light_specular+pow((1.0-pow(clamp(dot(reflect(v_eye_incident_dir, n_eye_normal), eye_sky_dir)-horizon_limit, -1.0, 0.0), 2.0)), material.shininess/2.0)*sky_color.rgb)*material.specular.rgb)), (material.diffuse.a*diffuse_sample.a));
	frag_color = vec4(mix(fog_color.rgb, incoming_color.rgb, exp(-v_fog_coord*fog_density)), incoming_color.a);
}
