#version 130
#extension GL_ARB_uniform_buffer_object: require
struct LightSourceParameters { vec4 position; vec4 diffuse; vec4 specular; };
uniform mat3 eye_obj_normal_matrix;
uniform mat4 eye_obj_matrix;
uniform Lighting
{
	float horizon_limit;
	vec3 eye_sky_dir;
	vec4 sky_color;
	vec4 ambient_color;
	LightSourceParameters light_sources[1];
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
out vec3 v_eye_light_dir;
void main()
{
	v_texture_coord = texcoord.xy;
	v_eye_normal = eye_obj_normal_matrix*normal;
	vec4 eye_vertex = eye_obj_matrix*vertex;
	v_eye_incident_dir = normalize(eye_vertex.xyz);
	vec4 eye_light_position = light_sources[0].position;
	v_eye_light_dir = normalize(eye_light_position.xyz-eye_vertex.xyz*eye_light_position.w);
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
	float horizon_limit;
	vec3 eye_sky_dir;
	vec4 sky_color;
	vec4 ambient_color;
	LightSourceParameters light_sources[1];
};
uniform Material
{
	MaterialParameters material;
};
in vec2 v_texture_coord;
in vec3 v_eye_normal;
in vec3 v_eye_incident_dir;
in vec3 v_eye_light_dir;
out vec4 frag_color;
void main()
{
	vec4 diffuse_sample = texture(diffuse_map, v_texture_coord);
	vec3 n_eye_normal = normalize(v_eye_normal);
	frag_color = vec4((((ambient_color.rgb+(dot(n_eye_normal, eye_sky_dir)*0.5+0.5)*sky_color.rgb)*material.ambient.rgb*diffuse_sample.rgb)+((max(dot(n_eye_normal, normalize(v_eye_light_dir)), 0.0)*light_sources[0].diffuse.rgb)*material.diffuse.rgb*diffuse_sample.rgb)+(((pow(max(dot(normalize(v_eye_light_dir-v_eye_incident_dir), n_eye_normal), 0.0), material.shininess)*light_sources[0].specular.rgb)+pow((1.0-pow(clamp(dot(reflect(v_eye_incident_dir, n_eye_normal), eye_sky_dir)-horizon_limit, -1.0, 0.0), 2.0)), material.shininess/2.0)*sky_color.rgb)*material.specular.rgb)), (material.diffuse.a*diffuse_sample.a));
}
