#version 130
#extension GL_ARB_uniform_buffer_object: require
struct LightSourceParameters { vec4 position; vec4 diffuse; vec4 specular; };
uniform mat3 eye_obj_normal_matrix;
uniform mat4 eye_obj_matrix;
uniform Lighting
{
	vec4 ambient_color;
	LightSourceParameters light_sources[3];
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
out vec3 v_eye_light_dir[3];
void main()
{
	v_texture_coord = texcoord.xy;
	v_eye_normal = eye_obj_normal_matrix*normal;
	vec4 eye_vertex = eye_obj_matrix*vertex;
	v_eye_incident_dir = normalize(eye_vertex.xyz);
	for(int i=0; i<3; ++i)
	{
		vec4 eye_light_position = light_sources[i].position;
		v_eye_light_dir[i] = normalize(eye_light_position.xyz-eye_vertex.xyz*eye_light_position.w);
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
	vec4 ambient_color;
	LightSourceParameters light_sources[3];
};
uniform Material
{
	MaterialParameters material;
};
in vec2 v_texture_coord;
in vec3 v_eye_normal;
in vec3 v_eye_incident_dir;
in vec3 v_eye_light_dir[3];
out vec4 frag_color;
void main()
{
	vec4 diffuse_sample = texture(diffuse_map, v_texture_coord);
	vec3 n_eye_normal = normalize(v_eye_normal);
	vec3 rgb_light_diffuse = vec3(0.0);
	for(int i=0; i<3; ++i)
	{
		rgb_light_diffuse += max(dot(n_eye_normal, normalize(v_eye_light_dir[i])), 0.0)*light_sources[i].diffuse.rgb;
	}
	vec3 rgb_light_specular = vec3(0.0);
	for(int i=0; i<3; ++i)
	{
		rgb_light_specular += pow(max(dot(normalize(v_eye_light_dir[i]-v_eye_incident_dir), n_eye_normal), 0.0), material.shininess)*light_sources[i].specular.rgb;
	}
	frag_color = vec4(((ambient_color.rgb*material.ambient.rgb*diffuse_sample.rgb)+(rgb_light_diffuse*material.diffuse.rgb*diffuse_sample.rgb)+(rgb_light_specular*material.specular.rgb)), (material.diffuse.a*diffuse_sample.a));
}
